#pragma once
// The chart canvas of the window: lines, rectangles and fills go straight into the back
// buffer's pixels (the same raster the core tests check), text is drawn with QPainter in the
// chart font.
#include "core/graph/RasterCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace orvix::gui {

class ChartCanvasQt : public graph::ChartCanvas {
public:
    // image: Format_RGB32; it must outlive the canvas.
    ChartCanvasQt(QImage& image, const QFont& font);

    void fillRect(int x, int y, int w, int h, graph::Argb c) override {
        raster_.fillRect(x, y, w, h, c);
    }
    void setPen(graph::Argb c, int width) override { raster_.setPen(c, width); }
    void moveTo(int x, int y) override { raster_.moveTo(x, y); }
    void lineTo(int x, int y) override { raster_.lineTo(x, y); }
    void rectangle(int l, int t, int r, int b) override { raster_.rectangle(l, t, r, b); }
    void seriesColumns(const graph::ChartColumn* cols, std::size_t n, int k, int dotSize,
                       bool dotsOnly) override {
        raster_.seriesColumns(cols, n, k, dotSize, dotsOnly);
    }

    void setTextColor(graph::Argb c) override { textColour_ = c; }
    int textWidth(std::string_view text) override;
    int textHeight() override { return metrics_.height(); }
    void textOut(int x, int y, std::string_view text) override;

    // The chart font: asked for by name, sans fallback, sized so a text cell is 13 pixels high.
    static QFont chartFont();

private:
    QPainter painter_;
    QFontMetrics metrics_;
    graph::RasterCanvas raster_;
    graph::Argb textColour_ = 0xFF000000;
};

} // namespace orvix::gui
