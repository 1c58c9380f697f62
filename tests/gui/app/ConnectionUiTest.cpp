// The window asks the connection's worker for connect and disconnect and returns at once: the
// bar shows the change while it runs, a second press during a disconnect does nothing, and a
// question a worker has on screen waits for the user's own answer.
#include "gui/app/CMainFrame.h"
#include "gui/live/CSettingDialogBar.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

std::unique_ptr<CMainFrame> makeFrame() {
    MainFrameOptions o;
    o.virtualBridge = true;
    o.autoTick = false;
    auto f = std::make_unique<CMainFrame>(o);
    EXPECT_TRUE(showActive(f.get()));
    return f;
}

QString caption(CMainFrame& f) {
    return f.settingBar()->connectButton()->text();
}

TEST(ConnectionUi, DisconnectRunsBehindTheWindowAndASecondPressIsRefused) {
    test::TempHome home;
    auto f = makeFrame();
    f->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return caption(*f) == "&Disconnect"; }));

    f->toggleConnection();
    // Returned before the disconnect's own waits are over: the port is still being closed.
    EXPECT_EQ(f->core().connection.change(), ConnectionChange::Disconnecting);
    EXPECT_TRUE(f->core().link.port().isOpen());
    ASSERT_TRUE(waitFor([&] { return !f->settingBar()->connectButton()->isEnabled(); }));
    f->toggleConnection(); // refused: it must not turn into a connect afterwards
    QTest::keyClick(f.get(), Qt::Key_Return);

    ASSERT_TRUE(waitFor([&] {
        return caption(*f) == "&Connect" && f->settingBar()->connectButton()->isEnabled();
    }));
    EXPECT_EQ(f->core().connection.change(), ConnectionChange::None);
    EXPECT_FALSE(f->core().link.port().isOpen());
    EXPECT_FALSE(f->core().connection.linkConnected());
}

TEST(ConnectionUi, AQuestionOnScreenKeepsWaitingForTheUser) {
    test::TempHome home;
    sim::Options o;
    o.wireDelay = false;
    o.faults.isp.mute.emplace("SD"); // the chip selection is never answered
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;

    MainFrameOptions mo;
    mo.autoTick = false;
    auto f = std::make_unique<CMainFrame>(mo);
    ASSERT_TRUE(showActive(f.get()));
    f->core().controls.setPortName(bridge.ttyPath());
    f->core().controls.setDeviceName(bridge.options().device);

    std::vector<std::string> boxes;
    ConnectionCaption whileAsked = ConnectionCaption::Connect;
    f->sink().boxPresenter = [&](const QString& text, MessageButtons) {
        boxes.push_back(text.toStdString());
        // The user presses Connect again while the box is up (the tick's request would too).
        f->toggleConnection();
        whileAsked = f->core().connection.caption();
        return MessageAnswer::Ok;
    };
    f->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    // The worker was still waiting for this answer, not for a made-up one.
    EXPECT_EQ(whileAsked, ConnectionCaption::Connecting);
    EXPECT_EQ(boxes, std::vector<std::string>{"set device error! 0x92"});

    ASSERT_TRUE(waitFor([&] {
        return f->core().connection.change() == ConnectionChange::None && caption(*f) == "&Connect";
    }));
    EXPECT_FALSE(f->core().link.port().isOpen());
    const auto log = bridge.commandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "$set_status,0006#OK");
}

} // namespace
} // namespace orvix::gui
