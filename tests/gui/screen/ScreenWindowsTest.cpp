// The screen draw and the panel test windows against the virtual bridge: in panel mode through
// the poll worker's hand-over, and in KESTON mode through the touch records.
#include "gui/screen/CScreenDrawDlg.h"
#include "gui/screen/CVexaTestDlg.h"

#include "core/app/AppCore.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/GuiSink.h"
#include "gui/widgets/CEditList.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <memory>

namespace orvix::gui {
namespace {

using test::waitFor;

class ScreenWindows : public ::testing::Test {
protected:
    void SetUp() override { core = std::make_unique<AppCore>(sink, home.iniFile()); }
    void TearDown() override {
        delete vexa.data();
        delete draw.data();
        core->shutdown();
        core.reset();
        if (bridge) {
            bridge->stop();
        }
    }
    void startBridge(sim::Options opts) {
        opts.wireDelay = false;
        bridge = std::make_unique<sim::VirtualBridge>(opts);
        std::string error;
        ASSERT_TRUE(bridge->start(&error)) << error;
        core->controls.setPortName(bridge->ttyPath());
        core->controls.setDeviceName("KV2");
    }
    void connectLink() {
        core->connection.ToggleConnection();
        ASSERT_TRUE(waitFor([&] { return core->connection.linkConnected(); }, 20000));
    }
    // True once point 1 of the screen draw shows a coordinate.
    bool drawShowsAPoint() {
        return draw && draw->pointList()->item(0, 1)->text() != QStringLiteral("65535");
    }

    test::TempHome home;
    GuiSink sink;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<sim::VirtualBridge> bridge;
    QPointer<CScreenDrawDlg> draw;
    QPointer<cVexaTestDlg> vexa;
};

TEST_F(ScreenWindows, ScreenDrawPixelsListsAndRefusedSettings) {
    draw = new CScreenDrawDlg(*core);
    draw->show();
    // The built-in screen 864 x 480 does not fit 615 x 400: the window grows.
    EXPECT_EQ(draw->width(), 615 + (864 + 60 - 429));
    std::vector<uint8_t> bytes(64, 0);
    const uint8_t head[] = {0x00, 0x01, 0x2C, 0x00, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    draw->Update(bytes);
    EXPECT_EQ(draw->pointList()->item(0, 1)->text(), "0300");
    EXPECT_EQ(draw->pointList()->item(0, 2)->text(), "0200");
    EXPECT_EQ(draw->pointList()->item(1, 1)->text(), "65535");
    EXPECT_EQ(draw->pointList()->item(1, 1)->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(draw->pointList()->item(0, 1)->background().color(), QColor(100, 100, 255));
    EXPECT_EQ(draw->pointList()->item(2, 1)->background().color(), QColor(220, 220, 220));
    EXPECT_EQ(draw->image().pixel(526, 235), qRgb(0, 0, 0));

    // Width 9 leaves both sides as they were; Size 30 is refused.
    draw->settingsList()->endEdit(0, 1, QStringLiteral("9"));
    draw->settingsList()->endEdit(1, 1, QStringLiteral("30"));
    EXPECT_EQ(draw->model().width(), 864u);
    EXPECT_EQ(draw->model().size(), 5);
    draw->settingsList()->endEdit(0, 1, QStringLiteral("1000"));
    EXPECT_EQ(draw->model().width(), 1000u);
    EXPECT_GE(draw->width(), 186 + 1060);

    draw->modeBox()->setCurrentIndex(1);
    EXPECT_EQ(draw->model().mode(), screen::DrawMode::Line);
}

TEST_F(ScreenWindows, PanelModeFeedsThePanelTestAndTheScreenDraw) {
    sim::Options opts;
    opts.panel.enabled = true;
    startBridge(opts);
    connectLink();
    draw = new CScreenDrawDlg(*core);
    draw->show();
    vexa = new cVexaTestDlg(*core);
    vexa->show();
    ASSERT_TRUE(waitFor([&] { return vexa->shownFrames() > 5; }, 20000));
    // A scripted finger comes down: the text line, the picture and the screen draw follow it.
    ASSERT_TRUE(
        waitFor([&] { return !vexa->pointsText()->text().startsWith("(00 : 65535"); }, 30000))
        << vexa->pointsText()->text().toStdString();
    EXPECT_TRUE(vexa->pointsText()->text().startsWith("(00 : "));
    ASSERT_TRUE(waitFor([&] { return drawShowsAPoint(); }, 10000));
    // Matrix cells are drawn in their fixed pixel grid: the first cell starts at (3, 4).
    const QImage pic = vexa->picture();
    EXPECT_NE(pic.pixel(4, 5), qRgb(255, 255, 255));

    // Hiding the panel test lets the poll worker go back to the normal cycle at once.
    vexa->hide();
    const uint64_t polls = core->poll.totalPolls();
    EXPECT_TRUE(waitFor([&] { return core->poll.totalPolls() > polls + 10; }, 10000));
    // Closing it while frames flow ends in bounded time, and polling goes on.
    delete vexa.data();
    const uint64_t after = core->poll.totalPolls();
    EXPECT_TRUE(waitFor([&] { return core->poll.totalPolls() > after + 10; }, 10000));
}

TEST_F(ScreenWindows, PanelTestSettingsRowIsWrittenThrough) {
    vexa = new cVexaTestDlg(*core);
    vexa->show();
    CEditList* row = vexa->settingsList();
    EXPECT_EQ(row->cellText(0, 1), "SumCNT");
    EXPECT_EQ(row->cellText(0, 2), "FilterCNT");
    EXPECT_EQ(row->cellText(0, 7), "19");
    row->endEdit(0, 8, QStringLiteral("50"));       // Threshod
    row->endEdit(0, 3, QStringLiteral("None"));     // Point
    row->endEdit(0, 1, QStringLiteral("nonsense")); // no match: data1 stays SumCNT
    row->endEdit(0, 12, QStringLiteral("Self"));
    EXPECT_EQ(SettingsStore(home.iniFile()).GetSetting("VEXASetting", ""),
              "0004000100000000000b1300320103200190010064");
    // Saving again in self sensing keeps the configured Y count.
    row->endEdit(0, 13, QStringLiteral("100"));
    EXPECT_EQ(SettingsStore(home.iniFile()).GetSetting("VEXASetting", ""),
              "0004000100000000000b1300320103200190010064");
    EXPECT_EQ(vexa->test().setting().point, screen::PointSource::None);
}

TEST_F(ScreenWindows, KestonTouchRecordsReachTheScreenDraw) {
    sim::Options opts;
    opts.stream = sim::StreamMode::Keston;
    startBridge(opts);
    core->link.setProtocolMode(ProtocolMode::Keston);
    connectLink();
    draw = new CScreenDrawDlg(*core);
    draw->show();
    ASSERT_TRUE(waitFor([&] { return drawShowsAPoint(); }, 30000));
    EXPECT_GT(draw->updates(), 0u);
}

} // namespace
} // namespace orvix::gui
