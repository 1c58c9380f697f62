#pragma once
// "Graph Range": one full-scale value for the bars of the channels marked in the live data
// panel. On OK the marked channels take the value, "ProgressRange" is stored from all 32 range
// cells, and rangesApplied tells the live data panel what to show.
#include "core/graph/GraphSettings.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace orvix {
class SettingsStore;
}

namespace orvix::gui {

class GraphRangeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Graph Range";
    static constexpr const char* kInitialText = "1000";
    static constexpr const char* kOkText = "확인";

    // marked: the channels selected in the live data panel; cells: its range column as shown.
    GraphRangeDialog(const std::array<bool, graph::kChannels>& marked,
                     const std::array<std::string, graph::kChannels>& cells, SettingsStore& store,
                     QWidget* parent = nullptr);

    QLineEdit* valueEdit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }
    // What OK applied; none when the box was empty (nothing changes, marks stay).
    const std::optional<graph::GraphRangeOutcome>& outcome() const { return outcome_; }

    void accept() override;

signals:
    // The new range cells and full-scale values of all 32 channels; the marks are to be cleared.
    void rangesApplied(const orvix::graph::GraphRangeOutcome& outcome);

private:
    std::array<bool, graph::kChannels> marked_;
    std::array<std::string, graph::kChannels> cells_;
    SettingsStore& store_;
    QLineEdit* edit_;
    QPushButton* ok_;
    std::optional<graph::GraphRangeOutcome> outcome_;
};

} // namespace orvix::gui
