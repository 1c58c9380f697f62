#pragma once
// The graph panel: graph 1 above graph 2 with a split slider, one row of display settings
// shared by both ("GraphSettingVal"), Clear, Save to .xls, Capture to .bmp and Open (replay of
// a .rec file), and a progress bar for the buffer fill or the load progress.
//
// Live samples enter through AddSample(), which the graph feeder calls on its own thread with
// the 64 values of each poll; the panel appends them to both charts at once (no sample is
// dropped) and refreshes the screen at most once per display frame. The feeder must be stopped
// before the panel is destroyed.
#include "core/graph/GraphSettings.h"
#include "core/graph/RecReplay.h"
#include "gui/graph/GraphPanelHost.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QProgressBar;
class QSlider;
class QToolButton;

namespace orvix {
class SettingsStore;
}

namespace orvix::gui {

class CEditList;
class FrameThrottle;
class GraphAddDialog;
class MLineChartCtrl;

// File choices and the hand-off to the desktop; tests replace them.
struct GraphPanelDialogs {
    // "Select Folder Name"; empty when cancelled.
    std::function<QString(QWidget* parent)> chooseFolder;
    // The recording to replay; empty when cancelled.
    std::function<QString(QWidget* parent)> chooseRecording;
    // After an export: the file-open dialog preset with the export; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& exported)> offerExported;
    // Opens a file with its associated application.
    std::function<void(const QString& path)> openFile;

    static GraphPanelDialogs standard();
};

class GraphPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kClearTip = "Clear (Q)";
    static constexpr const char* kSaveTip = "Save to '.xls'";
    static constexpr const char* kCaptureTip = "Capture";
    static constexpr const char* kOpenCaption = "Open";
    static constexpr const char* kLoadingCaption = "Loading";
    static constexpr const char* kRowLabelFormat = "GRAPHSETTING%d";
    static constexpr const char* kFolderCaption = "Select Folder Name";
    static constexpr const char* kRecFilter = "모든 파일 (*.rec) (*)";
    static constexpr const char* kAllFilter = "모든 파일 (*.*) (*)";

    GraphPanel(GraphPanelHost& host, SettingsStore& store, QWidget* parent = nullptr);
    ~GraphPanel() override;

    // The graph feeder's hand-over: one sample (the first 32 values) for both graphs and the
    // threshold window when it shows. Any thread.
    void AddSample(const graph::GraphValues& values);

    // Channel choice, value window, sample range, limit and grid step to both charts; the
    // progress bar to the buffer fill. UI thread.
    void ApplySettings();
    // Empties both graphs at their next redraw. UI thread.
    void ClearGraphs();
    // The buttons.
    void Export();
    void Capture();
    void Replay();

    // Connecting abandons a running replay; its caption returns to "Open".
    void abandonReplay();
    void setOpenButtonVisible(bool visible);

    MLineChartCtrl* chart(int graph) const { return charts_[graph == 0 ? 0 : 1]; }
    CEditList* settingsList() const { return list_; }
    QSlider* splitSlider() const { return slider_; }
    QProgressBar* progressBar() const { return progress_; }
    QToolButton* openButton() const { return open_; }
    QString openCaption() const;
    const graph::GraphPanelSettings& settings() const { return settings_; }
    bool replayRunning() const { return replayOpen_; }
    bool exportRunning() const { return exportBusy_; }

    // The threshold window while it shows: it receives every live sample after the graphs.
    void attachGraphAdd(GraphAddDialog* dialog);
    void detachGraphAdd(GraphAddDialog* dialog);

    GraphPanelDialogs dialogs = GraphPanelDialogs::standard();

signals:
    void replayFinished(qulonglong samples);
    void exportFinished(const QString& path, bool ok, const QString& error);
    void captureFinished(const QString& path, bool ok, const QString& error);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool handleKey(int key);
    void buildRow();
    void fillRow();
    void validateAndApply();
    void layoutCharts();
    void flushSamples();
    void finishReplay(uint64_t generation, const graph::ReplayOutcome& outcome,
                      const graph::GraphValues& values);
    void finishExport(const QString& path, bool ok, const QString& error);
    void setOpenCaption(const char* caption);
    void setProgress(int permille);

    GraphPanelHost& host_;
    SettingsStore& store_;
    graph::GraphPanelSettings settings_;
    MLineChartCtrl* charts_[2] = {};
    std::shared_ptr<graph::MLineChartData> data_[2];
    QWidget* chartArea_ = nullptr;
    CEditList* list_ = nullptr;
    QSlider* slider_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* capture_ = nullptr;
    QToolButton* open_ = nullptr;
    QProgressBar* progress_ = nullptr;
    FrameThrottle* throttle_ = nullptr;
    bool filling_ = false;

    // Values of the last live sample or replayed record; a record that reaches fewer slots
    // keeps the rest.
    std::mutex valuesMutex_;
    graph::GraphValues lastValues_{};
    // The threshold window's buffer while it shows.
    std::mutex addMutex_;
    std::shared_ptr<graph::MLineChartData> addTarget_;
    QPointer<GraphAddDialog> addDialog_;

    std::jthread replayThread_;
    bool replayOpen_ = false;
    uint64_t replayGeneration_ = 0;
    std::jthread exportThread_;
    std::atomic<bool> exportBusy_{false};
};

} // namespace orvix::gui
