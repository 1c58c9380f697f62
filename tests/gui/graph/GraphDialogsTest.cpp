/*
 * Exercises two dialogs that work beside a graph panel: a graph window that takes over the panel's
 * samples and goes on receiving new ones, and a range dialog that turns one typed number into
 * full-scale values for marked channels. The fixture puts a real panel on a temporary settings
 * store and a scripted host. Samples enter through the panel's AddSample, and the tests then read
 * the dialog's own chart data, its settings list and the stored key. Clearing by key waits for the
 * next redraw, so renderNow has to run before the count is checked.
 */
#include "gui/graph/GraphAddDialog.h"
#include "gui/graph/GraphPanel.h"
#include "gui/graph/GraphRangeDialog.h"

#include "gui/graph/GraphTestSupport.h"
#include "gui/graph/MLineChartCtrl.h"
#include "gui/widgets/CEditList.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

using namespace test;

class GraphAddDialogTest : public ::testing::Test {
protected:
    GraphAddDialogTest() : store(home.dir / "Orvix.ini"), panel(host, store) {}

    // Channels other than 0 and 8 stay zero. Those two are the ones a graph window with default
    // settings shows, so a test can tell its two visible lines apart.
    static graph::GraphValues values(uint32_t ch0, uint32_t ch8) {
        graph::GraphValues v{};
        v[0] = ch0;
        v[8] = ch8;
        return v;
    }

    // Declaration order matters: home makes the directory before store is given a path in it, and
    // panel comes last because it is built from host and store. Destruction runs the other way
    // round.
    TempHome home;
    SettingsStore store;
    TestHost host;
    GraphPanel panel;
};

TEST_F(GraphAddDialogTest, OpensWithDefaultsAndGraphOneSamples) {
    // The samples go in before the dialog exists, so it can have them only by copying from the
    // panel. The last one carries 123 + 39 = 162 on channel 0.
    for (uint32_t i = 0; i < 40; ++i) {
        panel.AddSample(values(123 + i, 187));
    }
    GraphAddDialog dlg(panel, store);
    EXPECT_EQ(dlg.windowTitle(), "Graph");
    EXPECT_EQ(dlg.settings(), graph::GraphAddSettings{});
    auto& d = dlg.chart()->data();
    EXPECT_EQ(d.GetCount(), 40u);
    EXPECT_EQ(d.GetValue(39, 0), 162u);
    EXPECT_EQ(d.visible[0], 1);
    EXPECT_EQ(d.visible[8], 1);
    EXPECT_EQ(d.visible[1], 0);
    EXPECT_EQ(d.showThreshold, 1);
    EXPECT_EQ(d.thresholdOffset, 300);
    EXPECT_EQ(dlg.progressBar()->value(), 40);
    EXPECT_EQ(dlg.settingsList()->cellText(0, graph::kAddThreshold), "300");
    EXPECT_EQ(store.GetSetting(graph::kGraphAddSettingKey, "absent"), "absent")
        << "opening stores nothing";
    // The range takes in the threshold line: 187 + 300 -> 490, then whole gaps of 100.
    dlg.resize(700, 400);
    // An unshown dialog gets no paint event, so the drawing that settles the range is run
    // directly.
    dlg.chart()->renderNow();
    // The lowest sample, 123, goes down to 120. From there three gaps of 100 end at 420, short of
    // 490, and the fourth reaches 520.
    EXPECT_EQ(d.yMin, 120u);
    EXPECT_EQ(d.yMax, 520u);
}

TEST_F(GraphAddDialogTest, EditsAreStoredInLowerCaseWithBlanks) {
    GraphAddDialog dlg(panel, store);
    dlg.settingsList()->endEdit(0, graph::kAddRelCnt, QStringLiteral("3"));
    EXPECT_EQ(store.GetSetting(graph::kGraphAddSettingKey, ""),
              "0003 0008 0064 012c 0000 03e8 03e8 ffff 0000 0001 ");
    EXPECT_EQ(dlg.chart()->data().visible[3], 1);
    EXPECT_EQ(dlg.chart()->data().visible[0], 0);
    // Channels run from 0 to 31, so 32 is refused and the base stays at 8. The 3 that follows is
    // accepted, and the threshold line moves to that channel.
    dlg.settingsList()->endEdit(0, graph::kAddBaseCnt, QStringLiteral("32"));
    EXPECT_EQ(dlg.settings().baseCnt, 8);
    dlg.settingsList()->endEdit(0, graph::kAddBaseCnt, QStringLiteral("3"));
    EXPECT_EQ(dlg.chart()->data().thresholdChannel, 3u);

    // A stored DotSize of 0 loads as 1.
    store.PutSetting(graph::kGraphAddSettingKey,
                     "0000 0008 0064 012C 0000 03E8 03E8 FFFF 0000 0000");
    // Settings are read at construction, so the changed key needs a second dialog to show its
    // effect.
    GraphAddDialog again(panel, store);
    EXPECT_EQ(again.settings().dotSize, 1);
    EXPECT_EQ(again.chart()->data().dotSize, 1u);
}

TEST_F(GraphAddDialogTest, ReceivesLiveSamplesOnlyWhileShown) {
    auto* dlg = new GraphAddDialog(panel, store);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg, 30000));
    // The chart holds the sample as soon as AddSample returns, while the progress bar follows
    // through the event loop and has to be waited for.
    panel.AddSample(values(1, 2));
    EXPECT_EQ(dlg->chart()->data().GetCount(), 1u);
    EXPECT_TRUE(waitUntil([&] { return dlg->progressBar()->value() == 1; }));

    QTest::keyClick(dlg->chart(), Qt::Key_C);
    EXPECT_TRUE(dlg->chart()->data().clearPending());
    dlg->chart()->renderNow();
    EXPECT_EQ(dlg->chart()->data().GetCount(), 0u);

    panel.AddSample(values(3, 4));
    // Without the freeing, the sample added just before would leave a count of 1 here.
    QTest::keyClick(dlg->chart(), Qt::Key_X); // Exit
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->chart()->data().GetCount(), 0u) << "the chart's samples are freed";
    panel.AddSample(values(5, 6));
    EXPECT_EQ(dlg->chart()->data().GetCount(), 0u) << "a hidden window receives nothing";
    delete dlg;
    panel.AddSample(values(7, 8)); // the panel forgot the window
    // All four samples are still in the panel's chart: neither C nor X in the dialog touched it.
    EXPECT_EQ(panel.chart(0)->data().GetCount(), 4u);
}

// Minimised is still shown: the window keeps its samples coming and follows "Graph Color" like
// the panel's charts.
TEST_F(GraphAddDialogTest, KeepsReceivingWhileMinimisedAndFollowsColours) {
    auto dlg = std::make_unique<GraphAddDialog>(panel, store);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get(), 30000));
    panel.AddSample(values(1, 2));
    dlg->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return dlg->isMinimized(); }));
    panel.AddSample(values(3, 4));
    panel.AddSample(values(5, 6));
    EXPECT_EQ(dlg->chart()->data().GetCount(), 3u);
    EXPECT_EQ(dlg->chart()->data().GetValue(2, 8), 6u);
    EXPECT_TRUE(waitUntil([&] { return dlg->progressBar()->value() == 3; }));

    // A new colour in the host goes unnoticed until ApplySettings, which hands it to the panel's
    // charts and to the open dialog alike.
    host.colors[8] = 0x0000FF;
    panel.ApplySettings();
    EXPECT_EQ(dlg->chart()->channelColors()[8], 0x0000FFu);
    EXPECT_EQ(dlg->chart()->channelColors(), panel.chart(0)->channelColors());

    dlg->showNormal();
    panel.AddSample(values(7, 8));
    EXPECT_EQ(dlg->chart()->data().GetCount(), 4u);
}

TEST(GraphRangeDialog, AppliesToMarkedChannelsAndStoresProgressRange) {
    TempHome home;
    SettingsStore store(home.dir / "Orvix.ini");
    std::array<bool, 32> marked{};
    marked[3] = marked[4] = true;
    std::array<std::string, 32> cells;
    cells.fill("60000");

    GraphRangeDialog empty(marked, cells, store);
    EXPECT_EQ(empty.windowTitle(), "Graph Range");
    EXPECT_EQ(empty.valueEdit()->text(), "1000");
    // An empty field accepts without an outcome and leaves the stored key unwritten.
    empty.valueEdit()->clear();
    empty.accept();
    EXPECT_FALSE(empty.outcome().has_value());
    EXPECT_EQ(store.GetSetting(graph::kProgressRangeKey, "absent"), "absent");

    GraphRangeDialog dlg(marked, cells, store);
    QSignalSpy applied(&dlg, &GraphRangeDialog::rangesApplied);
    dlg.valueEdit()->setText(QStringLiteral("500"));
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    ASSERT_EQ(applied.count(), 1);
    ASSERT_TRUE(dlg.outcome().has_value());
    EXPECT_EQ(dlg.outcome()->fullScale[3], 500u);
    EXPECT_EQ(dlg.outcome()->cells[4], "500");
    std::string expected;
    for (int n = 0; n < 32; ++n) {
        // The key holds all 32 channels, marked or not, as four hex digits each without blanks:
        // 500 is 01f4 and the untouched 60000 is ea60.
        expected += (n == 3 || n == 4) ? "01f4" : "ea60";
    }
    EXPECT_EQ(store.GetSetting(graph::kProgressRangeKey, ""), expected);
}

} // namespace
} // namespace orvix::gui
