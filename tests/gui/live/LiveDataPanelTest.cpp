/*
 * Feeds a live data panel with decoded blocks, debug lines and ranges, then reads back its cells
 * and bars. One block reaches the screen by two separate calls, showValues for the texts and
 * showBars for the bars. In the other direction, button clicks and applied ranges change the
 * core's shared controls and model. The last test compares pixels, to show that repainting just
 * the bars leaves the same picture as painting the whole panel.
 */
#include "gui/live/LiveDataPanel.h"
#include "core/app/AppCore.h"

#include "gui/GuiTestSupport.h"

#include <QBackingStore>
#include <QImage>
#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

class LiveDataPanelTest : public ::testing::Test {
protected:
    // Each member is built from those above it: core needs the sink and the settings path, and
    // panel needs core. Reordering them would hand out objects that are not yet constructed.
    test::TempHome home;
    NullSink sink;
    AppCore core{sink, home.iniFile()};
    LiveDataPanel panel{core};
};

TEST_F(LiveDataPanelTest, ShowsTheDecodersTextsAndBars) {
    DecodedBlock block;
    block.byteText[0] = "01";
    block.intText[0] = "258";
    block.bar[0] = 258;
    block.barColour[0] = barGroupColour(0);
    // The text keeps its minus sign, while the bar gets the magnitude 20 and shows the sign by its
    // colour.
    block.intText[24] = "-20";
    block.bar[24] = 20;
    block.barColour[24] = kBarNegativeDifference;
    // The numbers and the bars are refreshed at their own rates: each leaves the other alone.
    panel.showValues(block);
    CEditList* list = panel.channelList();
    EXPECT_EQ(list->cellText(0, 1), "01");
    EXPECT_EQ(list->cellText(0, 2), "258");
    EXPECT_EQ(list->cellText(24, 2), "-20");
    EXPECT_EQ(panel.barValue(0), 0u);
    panel.showBars(block);
    EXPECT_EQ(panel.barValue(0), 258u);
    EXPECT_EQ(panel.barColour(0), 0x64C800u);
    EXPECT_EQ(panel.barValue(24), 20u);
    EXPECT_EQ(panel.barColour(24), 0x0000FFu);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "C");
    EXPECT_EQ(list->horizontalHeaderItem(3)->text(), "Range");
    EXPECT_EQ(list->cellText(31, 0), "31");
    EXPECT_EQ(list->activeEditor(), nullptr);
    list->editCell(0, 1); // no column is editable
    EXPECT_EQ(list->activeEditor(), nullptr);
}

TEST_F(LiveDataPanelTest, IntegerSwitchReachesTheDecoder) {
    EXPECT_TRUE(panel.byteButton()->isChecked());
    panel.integerButton()->click();
    EXPECT_TRUE(core.controls.integerView.load());
    panel.byteButton()->click();
    EXPECT_FALSE(core.controls.integerView.load());
}

TEST_F(LiveDataPanelTest, DebugListKeepsTheLatestRows) {
    QStringList lines;
    // All 130 lines arrive in one batch. The list keeps 101 rows, so 29 are dropped and the newest
    // ends at index 100.
    for (int i = 0; i < 130; ++i) {
        lines << QString("TX-%1 (120000)").arg(i);
    }
    panel.appendDebugLines(lines);
    QTreeWidget* debug = panel.debugList();
    EXPECT_EQ(debug->topLevelItemCount(), 101);
    EXPECT_EQ(debug->topLevelItem(100)->text(0), "TX-129 (120000)");
}

TEST_F(LiveDataPanelTest, RangesFromTheRangeDialogAndTheStore) {
    std::array<std::string, 32> cells;
    std::array<uint32_t, 32> scale{};
    for (int r = 0; r < 32; ++r) {
        cells[r] = r == 0 ? "100" : "60000";
        scale[r] = r == 0 ? 100 : 60000;
    }
    // Texts and numbers travel separately: the texts fill the Range column, the numbers become the
    // model's full scale.
    panel.applyRanges(cells, scale);
    EXPECT_EQ(panel.channelList()->cellText(0, 3), "100");
    EXPECT_EQ(core.model.fullScale[0], 100u);
    EXPECT_EQ(panel.rangeCells()[0], "100");
}

// The bars change at the display rate and repaint only themselves; what the window then shows is
// what painting the whole panel shows.
TEST_F(LiveDataPanelTest, BarsRepaintedAloneLookAsTheWholePanelPainted) {
    std::array<std::string, 32> cells;
    std::array<uint32_t, 32> scale{};
    cells.fill("1000");
    scale.fill(1000);
    panel.applyRanges(cells, scale);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 30000));
    // Reads what has really been painted into the window so far, from its backing store. The cast
    // holds because a raster window paints into a QImage.
    const auto shown = [&] {
        const auto* store = static_cast<const QImage*>(panel.backingStore()->paintDevice());
        return store->copy(panel.rect()).convertToFormat(QImage::Format_RGB32);
    };
    // Paints the panel afresh. Both pictures are converted to the same format, so the comparison
    // is about pixels alone.
    const auto whole = [&] { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const uint32_t step : {0u, 300u, 700u}) {
        DecodedBlock block;
        for (const int r : {0, 5, 17, 31}) {
            // Bars move both ways: channel 31 goes 607, 907, 107, so its last step must erase, and
            // channel 17 ends at 1149, beyond the range of 1000.
            block.bar[r] = (step + 97 * static_cast<uint32_t>(r)) % 1200; // past the range too
            block.barColour[r] = barGroupColour(r);
        }
        panel.showBars(block);
        // The repaint is carried out by the event loop, so the comparison is repeated until it
        // holds.
        EXPECT_TRUE(test::waitFor([&] { return shown() == whole(); }, 5000)) << "step " << step;
    }
}

} // namespace
} // namespace orvix::gui
