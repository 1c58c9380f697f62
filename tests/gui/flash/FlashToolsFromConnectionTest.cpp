// The ISP window, the bootloader tester and the bridge upgrade page started while a connection
// runs, behind a real main window on its virtual bridge: the first press ends the connection and
// runs the job, and until the job is over neither Connect, Enter nor the tick takes the port.
#include "core/app/AppCore.h"
#include "core/flash/BootloaderTester.h"
#include "core/flash/BridgeUpgrade.h"
#include "core/flash/IspFunctionFlow.h"
#include "gui/app/CMainFrame.h"
#include "gui/flash/BootLoaderDlg.h"
#include "gui/flash/IspDlg.h"
#include "gui/flash/UpgradePage.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/settings/CToolSetting.h"
#include "gui/widgets/CMessagePopup.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

class FlashToolsFromAConnection : public ::testing::Test {
protected:
    void SetUp() override {
        MainFrameOptions o;
        o.virtualBridge = true;
        o.autoTick = false;
        frame = std::make_unique<CMainFrame>(o);
        ASSERT_TRUE(showActive(frame.get()));
        frame->sink().boxPresenter = [this](const QString& text, MessageButtons) {
            boxes.push_back(text.toStdString());
            return MessageAnswer::Ok;
        };
    }
    void TearDown() override { frame.reset(); }

    AppCore& core() { return frame->core(); }
    void connectAndPoll() {
        frame->toggleConnection();
        ASSERT_TRUE(waitFor(
            [&] { return core().connection.linkConnected() && core().poll.totalPolls() > 3; }));
        ASSERT_NE(frame->virtualBridge(), nullptr);
        logStart = frame->virtualBridge()->commandLogMark();
    }
    // What the bridge received since the connection was made.
    std::vector<std::string> logSinceConnect() const {
        bool complete = false;
        auto log = frame->virtualBridge()->commandLogSince(logStart, &complete);
        // The window's bridge keeps only the latest commands: none since the mark may be gone.
        EXPECT_TRUE(complete);
        return log;
    }
    // The user's three ways to toggle the connection, while a job holds the link: each must
    // leave the port to the job.
    void tryToTakeThePort() {
        QTest::mouseClick(frame->settingBar()->connectButton(), Qt::LeftButton);
        QTest::keyClick(frame.get(), Qt::Key_Return);
        core().connectToggleRequest = true;
        frame->tick();
        EXPECT_EQ(core().connection.change(), ConnectionChange::None);
        EXPECT_FALSE(core().connection.linkConnected());
    }
    bool disconnected() {
        return !core().link.port().isOpen() && !core().connection.linkConnected() &&
               core().connection.change() == ConnectionChange::None;
    }

    test::TempHome home;
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> boxes;
    uint64_t logStart = 0;
};

TEST_F(FlashToolsFromAConnection, IspReadRunsOnTheFirstPress) {
    connectAndPoll();
    QPointer<CIspDlg> d = qobject_cast<CIspDlg*>(frame->openTool(ToolKind::Isp));
    ASSERT_FALSE(d.isNull());
    QSignalSpy finished(d.data(), &CIspDlg::jobFinished);
    d->startEdit()->setText("0000");
    d->endEdit()->setText("1000");

    QTest::mouseClick(d->readButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return d->list()->rowCount() > 0 || finished.count() > 0; }));
    ASSERT_EQ(finished.count(), 0) << "the read ended before it read a row";
    tryToTakeThePort();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_TRUE(finished.front().at(1).toBool());
    EXPECT_EQ(d->list()->rowCount(), 0x100);
    EXPECT_EQ(d->statusEdit()->text(), kStatusReadDone);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(waitFor([&] { return disconnected(); }));

    // No poll shared the link with the job: once the connection had ended, the bridge saw only
    // the job's commands.
    const auto log = logSinceConnect();
    const auto select = std::find(log.begin(), log.end(), "$SD,0095#OK");
    ASSERT_NE(select, log.end());
    EXPECT_EQ(std::count_if(select, log.end(),
                            [](const std::string& c) { return c.rfind("$ZQ50", 0) == 0; }),
              0);
    d->close();
}

TEST_F(FlashToolsFromAConnection, BootloaderStartRunsOnTheFirstPressAndSelectsTheChipModel) {
    connectAndPoll();
    QPointer<CBootLoaderDlg> d =
        qobject_cast<CBootLoaderDlg*>(frame->openTool(ToolKind::BootLoader));
    ASSERT_FALSE(d.isNull());

    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    EXPECT_EQ(d->startButton()->text(), "&Stop");
    // The tester's own select names the chip model of the settings (ZQ710), not "any".
    ASSERT_TRUE(waitFor([&] {
        const auto log = logSinceConnect();
        return std::find(log.begin(), log.end(), "$set_status,0007#OK") != log.end() &&
               core().link.port().isOpen() && core().connection.change() == ConnectionChange::None;
    }));
    const auto log = logSinceConnect();
    EXPECT_NE(std::find(log.begin(), log.end(), "$SD,0095#OK"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "$SD,00FF#OK"), log.end());

    tryToTakeThePort();
    d->selectRow(kBootRowVersion);
    QTest::mouseClick(d->readWriteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return d->valueEdit()->text() == "12"; }));
    EXPECT_TRUE(core().link.port().isOpen());

    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return d->startButton()->text() == "&Start"; }));
    ASSERT_TRUE(waitFor([&] { return disconnected(); }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Once the tester has let the link go, Connect works again.
    ASSERT_TRUE(waitFor([&] { return !core().link.toolHold.held(); }));
    frame->toggleConnection();
    EXPECT_TRUE(waitFor([&] { return core().connection.linkConnected(); }));
    d->close();
}

TEST_F(FlashToolsFromAConnection, UpgradeRunsOnTheFirstPress) {
    connectAndPoll();
    auto* settings = qobject_cast<CToolSetting*>(frame->openTool(ToolKind::ToolSetting));
    ASSERT_NE(settings, nullptr);
    auto* page = settings->findChild<CUpgradePage*>();
    ASSERT_NE(page, nullptr);
    QSignalSpy finished(page, &CUpgradePage::upgradeFinished);
    page->confirm = [](QWidget*, const QString&) { return true; };

    QTest::mouseClick(page->upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return page->statusEdit()->text().startsWith("Upgrade - Address") || finished.count() > 0;
    }));
    ASSERT_EQ(finished.count(), 0) << page->statusEdit()->text().toStdString();
    // The popup is modal: the button and Enter cannot reach the main window meanwhile; what
    // they would run can, and so can the tick.
    frame->toggleConnection();
    frame->runHotKey(HotKey::Connect);
    core().connectToggleRequest = true;
    frame->tick();
    EXPECT_FALSE(core().connection.linkConnected());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000));
    EXPECT_EQ(page->statusEdit()->text(), kStatusUpgradeSuccess);
    EXPECT_TRUE(frame->virtualBridge()->upgradeResult().finished);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(waitFor([&] { return disconnected(); }));
}

} // namespace
} // namespace orvix::gui
