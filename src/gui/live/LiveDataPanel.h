#pragma once
// The live data panel docked on the left: 32 channel rows with their value texts, bars, the two
// graph check boxes and the colour swatch of each channel, the Byte/Integer switch and the
// debug list. It shows what the display decoder produced; it decodes nothing itself.
#include "core/live/DisplayDecoder.h"
#include "gui/widgets/CEditList.h"

#include <QCheckBox>
#include <QColor>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

// Commands of the "Graph" pop-up menu; the main window handles them.
enum MenuCommand : int {
    kCmdGraphRange = 32783,
    kCmdGraph1Add = 32788,
    kCmdGraph2Add = 32789,
    kCmdGraphAllRemove = 32791,
    kCmdGraphColor = 32801,
};

class ChannelStrip;

class LiveDataPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = kChannelRows;
    static constexpr int kRowHeight = 16;
    static constexpr int kMaxDebugRows = 100;
    static constexpr const char* kDebugColumn = "Debug (Send)Message";
    static constexpr const char* kMenuTitle = "Graph";

    explicit LiveDataPanel(AppCore& core, QWidget* parent = nullptr);

    // The decoder's latest output: the list's numbers and the bars, each on its own.
    void showValues(const DecodedBlock& block);
    void showBars(const DecodedBlock& block);
    void appendDebugLines(const QStringList& lines);

    bool graphChecked(int graph, int channel) const;
    void setGraphChecked(int graph, int channel, bool on); // as a click does: refresh and store
    QColor channelColour(int channel) const;

    // Settings loaded at start-up or changed elsewhere (range dialog): check boxes, ranges,
    // colours from the model.
    void loadFromModel();
    void applyFullScale();
    // The range column as shown, and new ranges from the range dialog (the marks are cleared).
    std::array<std::string, kRows> rangeCells() const;
    void applyRanges(const std::array<std::string, kRows>& cells,
                     const std::array<uint32_t, kRows>& fullScale);

    // Handlers of the "Graph" menu commands.
    void graphAdd(int graph);
    void graphAllRemove();
    void graphColor();

    // Rows the last right click selected.
    const std::array<bool, kRows>& selectedChannels() const { return selected_; }
    void selectChannelsFromList();

    CEditList* channelList() const { return list_; }
    QCheckBox* graphBox(int graph, int channel) const;
    QRadioButton* byteButton() const { return byteButton_; }
    QRadioButton* integerButton() const { return integerButton_; }
    QTreeWidget* debugList() const { return debug_; }
    uint32_t barValue(int row) const;
    uint32_t barColour(int row) const;

    // The colour chooser; tests replace it. Returns nothing on Cancel.
    std::function<std::optional<QColor>(const QColor& initial)> chooseColour;

signals:
    // A graph check box or a channel colour changed: the graph panel refreshes its curves.
    void graphSelectionChanged();
    // A command of the "Graph" pop-up menu.
    void menuCommand(int command);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void storeGraphChecks(int graph);
    void openGraphMenu(const QPoint& listPos);
    void clearSelection();
    void placeStrip();

    AppCore& core_;
    QRadioButton* byteButton_;
    QRadioButton* integerButton_;
    CEditList* list_;
    ChannelStrip* strip_;
    QTreeWidget* debug_;
    std::array<bool, kRows> selected_{};
};

} // namespace orvix::gui
