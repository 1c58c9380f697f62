#pragma once
// The threshold window "Graph": a chart of two chosen channels (RelCNT, BaseCNT) with a
// threshold line a fixed distance above BaseCNT. It starts with the samples graph 1 holds and,
// while it shows, receives every live sample. Its settings row is stored as "GraphAddSetting".
#include "core/graph/GraphSettings.h"

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace orvix {
class SettingsStore;
}

namespace orvix::gui {

class CEditList;
class GraphPanel;
class MLineChartCtrl;

class GraphAddDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Graph";
    static constexpr const char* kClearText = "&Clear";
    static constexpr const char* kExitText = "E&xit";

    GraphAddDialog(GraphPanel& panel, SettingsStore& store, QWidget* parent = nullptr);
    ~GraphAddDialog() override;

    // After each live sample and each settings change: progress, value window, sample range
    // and grid step, then a redraw.
    void Refresh();
    // The channel colour table changed ("Graph Color"): the chart follows like the panel's.
    void setChannelColors(const graph::ChannelColors& colors);
    // Button "Clear" and the key C.
    void Clear();
    // Button "Exit" and the key X: the chart's samples are freed and the window hides.
    void Exit();

    MLineChartCtrl* chart() const { return chart_; }
    CEditList* settingsList() const { return list_; }
    QProgressBar* progressBar() const { return progress_; }
    const graph::GraphAddSettings& settings() const { return settings_; }

    void reject() override { Exit(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void validateAndSave();
    // Chart settings and the samples of graph 1, as at opening.
    void loadChart();
    // True when the key is consumed.
    bool handleKey(int key);

    GraphPanel& panel_;
    SettingsStore& store_;
    graph::GraphAddSettings settings_;
    MLineChartCtrl* chart_ = nullptr;
    QProgressBar* progress_ = nullptr;
    CEditList* list_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* exit_ = nullptr;
    bool opening_ = true;
    bool exited_ = false;
};

} // namespace orvix::gui
