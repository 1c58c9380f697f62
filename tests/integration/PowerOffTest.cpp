// Switching the supply off without waiting for the reply: one command when the bridge
// acknowledges (and no idle wait after the acknowledgement), a second one when it stays silent.
#include "core/link/PowerOff.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvix {
namespace {

using namespace std::chrono_literals;

TEST(PowerOff, WithoutWaitingRetriesOnlyWhenUnacknowledged) {
    struct Case {
        bool muted;
        size_t commands;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        sim::Options o;
        o.wireDelay = false;
        if (c.muted) {
            o.faults.isp.mute.emplace("set_status");
        }
        sim::VirtualBridge bridge(o);
        std::string error;
        ASSERT_TRUE(bridge.start(&error)) << error;
        test::RecordingSink sink;
        BridgeLink link(sink);
        ASSERT_TRUE(link.port().Open(bridge.ttyPath(), 115200));

        const auto t0 = std::chrono::steady_clock::now();
        PowerOffTarget(link, false);
        const auto took = std::chrono::steady_clock::now() - t0;

        const auto log = bridge.commandLog();
        EXPECT_EQ(log.size(), c.commands) << c.muted;
        for (const auto& cmd : log) {
            EXPECT_EQ(cmd, "$set_status,0006#OK");
        }
        if (c.muted) {
            // Each unanswered try still gives the bridge its full 500 ms.
            EXPECT_GE(took, 1000ms);
        } else {
            EXPECT_LT(took, 400ms);
            EXPECT_EQ(link.replyText().rfind(kSupplyAck, 0), 0u);
        }
        link.port().Close();
    }
}

} // namespace
} // namespace orvix
