// The poll worker hands the panel test one frame per pacing period, as it polls for the live data
// panel: the detection's frame counts (a 20-frame baseline refresh, smoothing per frame) stand
// for a known time only at the poll rate.
#include "core/app/AppCore.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace orvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PanelPacing, FramesReachThePanelTestAtThePollRate) {
    test::TempHome home;
    test::RecordingSink sink;
    sim::Options opts;
    opts.wireDelay = false;
    sim::VirtualBridge bridge(opts);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    AppCore core(sink);
    core.link.setFramerPause([](int) {});
    core.controls.setPortName(bridge.ttyPath());
    core.controls.setDeviceName(bridge.options().device);
    constexpr int kRate = 20; // a 50 ms cycle
    core.controls.pollRate = kRate;

    std::mutex m;
    std::vector<Clock::time_point> handed;
    LiveHooks hooks;
    hooks.panelTestVisible = [] { return true; };
    hooks.panelTestBusy = [] { return false; };
    hooks.handToPanelTest = [&](std::string_view) {
        std::lock_guard lock(m);
        handed.push_back(Clock::now());
    };
    core.poll.setHooks(hooks);
    core.connection.ToggleConnection();
    ASSERT_TRUE(core.connection.linkConnected());
    constexpr size_t kFrames = 12;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard lock(m);
            return handed.size() >= kFrames;
        },
        10s));
    core.poll.setHooks({});
    core.shutdown();

    // Each cycle starts no earlier than the previous one's end, so frames 1 and N lie at least
    // N - 2 whole periods apart however the machine is loaded (unpaced, all twelve came within
    // a few milliseconds).
    std::lock_guard lock(m);
    const auto spread = handed[kFrames - 1] - handed[0];
    EXPECT_GE(spread, (kFrames - 2) * std::chrono::milliseconds(1000 / kRate))
        << std::chrono::duration_cast<std::chrono::milliseconds>(spread).count() << " ms";
}

} // namespace
} // namespace orvix
