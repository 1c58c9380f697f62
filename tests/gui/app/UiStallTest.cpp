// The UI thread never waits: a 16 ms timer keeps running through connect, disconnect, closing a
// tool window whose worker is busy, and closing the main window, and no gap between two of its
// ticks may reach 100 ms. Each phase's longest gap is printed as "ui-stall <phase> <ms>" for
// tools/ui_stall_report.py.
#include "core/flash/FlashImage.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/CMainFrame.h"
#include "gui/flash/HexWriteDlg.h"
#include "gui/live/CSettingDialogBar.h"

#include "gui/GuiTestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

constexpr qint64 kLongestGapMs = 100;

// Measures the longest time between two ticks of a 16 ms timer on the UI thread.
class StallMeter {
public:
    StallMeter() {
        clock_.start();
        timer_.setInterval(16);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    void begin() {
        last_ = clock_.elapsed();
        worst_ = 0;
    }
    // The longest gap since begin(), including the one still open.
    qint64 end(const char* phase) {
        tick();
        std::printf("ui-stall %s %lld\n", phase, static_cast<long long>(worst_));
        std::fflush(stdout);
        return worst_;
    }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

TEST(UiStall, ConnectDisconnectToolCloseAndShutdownKeepTheUiThreadFree) {
    test::TempHome home;
    const auto hex = home.path() / "fw.hex";
    {
        auto image = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a < 0x0FE0; ++a) {
            image->bytes[a] = static_cast<uint8_t>(a * 7 + 3);
        }
        ASSERT_TRUE(WriteImageHex(*image, hex));
    }
    MainFrameOptions o;
    o.virtualBridge = true;
    o.autoTick = false;
    auto f = std::make_unique<CMainFrame>(o);
    ASSERT_TRUE(showActive(f.get()));
    std::vector<std::string> boxes;
    f->sink().boxPresenter = [&](const QString& text, MessageButtons) {
        boxes.push_back(text.toStdString());
        return MessageAnswer::Ok;
    };
    const auto connected = [&] {
        return f->core().connection.linkConnected() &&
               f->settingBar()->connectButton()->text() == "&Disconnect";
    };
    const auto disconnected = [&] {
        return !f->core().link.port().isOpen() &&
               f->settingBar()->connectButton()->text() == "&Connect" &&
               f->settingBar()->connectButton()->isEnabled();
    };
    StallMeter meter;

    meter.begin();
    f->toggleConnection();
    ASSERT_TRUE(waitFor(connected));
    ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > 5; }));
    EXPECT_LT(meter.end("connect"), kLongestGapMs);

    meter.begin();
    f->toggleConnection();
    ASSERT_TRUE(waitFor(disconnected));
    EXPECT_LT(meter.end("disconnect"), kLongestGapMs);

    f->core().store.PutSetting("HexWriteSetting", "0000" + hex.string());
    QPointer<CHexWriteDlg> tool = qobject_cast<CHexWriteDlg*>(f->openTool(ToolKind::HexWrite));
    ASSERT_FALSE(tool.isNull());
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    QTest::mouseClick(tool->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return tool->progressBar()->value() > 0; }));
    ASSERT_TRUE(tool->tool().busy());
    meter.begin();
    tool->close();
    ASSERT_TRUE(waitFor([&] { return tool.isNull() || !tool->tool().busy(); }));
    EXPECT_LT(meter.end("tool-close"), kLongestGapMs);
    ASSERT_TRUE(waitFor(disconnected));

    f->toggleConnection();
    ASSERT_TRUE(waitFor(connected));
    meter.begin();
    f->close();
    ASSERT_TRUE(waitFor([&] { return f->virtualBridge() == nullptr; }));
    EXPECT_LT(meter.end("shutdown"), kLongestGapMs);
    EXPECT_FALSE(f->core().link.port().isOpen());
}

} // namespace
} // namespace orvix::gui
