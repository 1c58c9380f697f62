#pragma once
// The multi-line chart window: up to 32 channel lines plus a threshold line over the sample
// axis, drawn by one pass into an off-screen image that painting copies to the window (a
// scrolled frame only in the strips it changed; while every frame is laid out afresh, straight
// into the window's pixels), and two measuring markers placed with the mouse. Samples may be
// appended from any thread through data().AddItem(); the owner asks for a redraw with redraw()
// on the UI thread.
#include "core/graph/ChartDraw.h"
#include "core/graph/ChartFrames.h"
#include "core/graph/MLineChartData.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvix::gui {

class ChartTextCache;

class MLineChartCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 1234;

    explicit MLineChartCtrl(QWidget* parent = nullptr);
    ~MLineChartCtrl() override;

    graph::MLineChartData& data() { return *data_; }
    // The buffer, kept alive for a worker that appends to it.
    std::shared_ptr<graph::MLineChartData> sharedData() const { return data_; }

    // Whether live polling runs (thins the series; markers then wait for the next sample).
    void setLiveQuery(std::function<bool()> live) { live_ = std::move(live); }
    bool isLive() const { return live_ && live_(); }
    void setChannelColors(const graph::ChannelColors& colors) { colors_ = colors; }
    const graph::ChannelColors& channelColors() const { return colors_; }

    const graph::ChartMarkers& markers() const { return markers_; }
    // Runs the draw pass into the back buffer, as painting does for the frames it keeps (a frame
    // that is not kept goes straight into the window's pixels when painting has them).
    const QImage& renderNow();
    // Asks for a redraw. A scrolling chart draws its frame at once (only the columns that
    // changed) and has the window repaint just those; any other frame is drawn when the chart
    // paints next.
    void redraw();
    // The rectangles the last pass changed.
    const std::vector<graph::ChartRect>& lastChanged() const { return changed_; }
    // The kept frame (the last one drawn when that frame was kept).
    const QImage& backBuffer() const { return back_; }
    const graph::ChartGeometry& lastGeometry() const { return frames_.geometry(); }
    // The chart window going away: every sample freed, the record reset to zero.
    void destroyChart();

signals:
    void markersChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void leftClick();
    graph::ChartPassInput passInput() const;
    // The back buffer at the widget's size; false while the widget has no area.
    bool sizeBackBuffer();

    std::shared_ptr<graph::MLineChartData> data_;
    std::function<bool()> live_;
    graph::ChannelColors colors_ = graph::kDefaultChannelColors;
    graph::ChartMarkers markers_;
    graph::ChartFrames frames_;
    std::vector<graph::ChartRect> changed_;
    QImage back_;
    std::shared_ptr<ChartTextCache> texts_;
};

} // namespace orvix::gui
