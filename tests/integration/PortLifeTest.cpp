// The port's life against the virtual bridge: opening and closing from several threads at once,
// and what a device that goes away leaves behind.
#include "core/app/AppCore.h"
#include "core/link/BridgeLink.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace orvix {
namespace {

using namespace std::chrono_literals;

template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    return test::waitUntil(pred, limit);
}

sim::Options fast(sim::StreamMode stream = sim::StreamMode::None) {
    sim::Options o;
    o.wireDelay = false;
    o.stream = stream;
    return o;
}

} // namespace

// Two threads closing (or one opening, one closing) at the same moment, round after round:
// each receive thread is joined exactly once and the port ends in a consistent state.
TEST(PortLife, ConcurrentOpenAndCloseTakeTurns) {
    sim::VirtualBridge bridge(fast());
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    test::RecordingSink sink;
    BridgeLink link(sink);
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(link.port().Open(bridge.ttyPath(), bridge.baud())) << round;
        std::atomic<int> ready{0};
        const auto racer = [&](bool reopen) {
            ++ready;
            while (ready.load() < 2) {
            }
            if (reopen && round % 3 == 0) {
                link.port().Open(bridge.ttyPath(), bridge.baud());
            } else {
                link.port().Close();
            }
        };
        std::thread a(racer, false);
        std::thread b(racer, true);
        a.join();
        b.join();
        link.port().Close();
        ASSERT_FALSE(link.port().isOpen()) << round;
    }
    // Still usable afterwards.
    ASSERT_TRUE(link.port().Open(bridge.ttyPath(), bridge.baud()));
    EXPECT_EQ(link.SendCommand("$set_status,0006#OK", 0, 1, 2000), 1);
    EXPECT_EQ(link.replyText().substr(0, 3), "+$O");
}

// The target's own stream modes wait for the next frame; a device that vanishes during that
// wait fails the command, and the port no longer counts as open.
TEST(PortLife, LostDeviceFailsStreamSendAndIsNotOpen) {
    const std::pair<sim::StreamMode, ProtocolMode> modes[] = {
        {sim::StreamMode::Uart, ProtocolMode::Uart},
        {sim::StreamMode::Keston, ProtocolMode::Keston},
        {sim::StreamMode::Orvix, ProtocolMode::Orvix},
    };
    for (const auto& [stream, mode] : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        sim::Options o = fast(stream);
        o.streamRateHz = 0.5; // a frame every 2 s: the wait below falls between two
        sim::VirtualBridge bridge(o);
        std::string error;
        ASSERT_TRUE(bridge.start(&error)) << error;
        test::RecordingSink sink;
        BridgeLink link(sink);
        link.setProtocolMode(mode);
        link.setFramerPause([](int) {});
        ASSERT_TRUE(link.port().Open(bridge.ttyPath(), bridge.baud()));
        ASSERT_EQ(link.SendCommand("", 0, 1, 0), 1) << "a frame";

        auto pending =
            std::async(std::launch::async, [&] { return link.SendCommand("", 0, 1, 0); });
        ASSERT_EQ(pending.wait_for(100ms), std::future_status::timeout) << "no frame yet";
        bridge.unplug();
        ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(pending.get(), 0);
        EXPECT_FALSE(link.port().isOpen());
        EXPECT_TRUE(link.port().lost());
        EXPECT_EQ(link.SendCommand("", 0, 1, 0), 0) << "lost, not closed";
        link.port().Close();
        EXPECT_EQ(link.SendCommand("", 0, 1, 0), 1) << "closed by us: nothing to send";
    }
}

TEST(PortLife, OpenBridgePortAfterALostDeviceReopensOrFails) {
    test::TempHome home;
    test::RecordingSink sink;
    sim::Options o = fast();
    o.linkPath = (home.path() / "bridge").string();
    auto bridge = std::make_unique<sim::VirtualBridge>(o);
    std::string error;
    ASSERT_TRUE(bridge->start(&error)) << error;
    AppCore core(sink);
    core.controls.setPortName(o.linkPath);
    core.controls.setDeviceName("KV2");
    ASSERT_TRUE(core.connection.OpenBridgePort());
    bridge->unplug();
    ASSERT_TRUE(waitFor([&] { return core.link.port().lost(); }));

    // Nothing at that path any more: the open fails instead of pretending.
    EXPECT_FALSE(core.connection.OpenBridgePort());
    // The box is "Port open error!" and, on the lines below it, why.
    ASSERT_EQ(sink.boxesSeen().size(), 1u);
    EXPECT_EQ(sink.boxesSeen()[0].substr(0, sink.boxesSeen()[0].find('\n')), "Port open error!");

    // The bridge is back at the same path: the port is opened anew and answers.
    bridge = std::make_unique<sim::VirtualBridge>(o);
    ASSERT_TRUE(bridge->start(&error)) << error;
    ASSERT_TRUE(core.connection.OpenBridgePort());
    EXPECT_EQ(core.link.SendCommand("$set_status,0006#OK", 0, 1, 2000), 1);
    EXPECT_EQ(core.link.replyText().substr(0, 3), "+$O");
    core.link.port().Close();
}

} // namespace orvix
