// The emulated USB serial adapter: which packets a reply reaches the host in, and when.
#include "sim/UsbAdapter.h"

#include <gtest/gtest.h>

namespace orvix::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(UsbAdapter, ShortRepliesWaitForTheTimerFullPacketsGoAtOnce) {
    const Clock::time_point t0{};
    // One byte per millisecond on the wire, so arrival times are easy to read.
    const auto arrived = [&](std::size_t k) { return t0 + std::chrono::milliseconds(k + 1); };
    struct Packet {
        std::size_t offset, length;
        Clock::duration due;
    };
    struct Case {
        std::size_t bytes;
        Clock::duration timer;
        std::vector<Packet> packets;
    } cases[] = {
        // A poll reply at KV2: one full packet, then the last six bytes wait 16 ms from the
        // first of them.
        {68, 16ms, {{0, 62, 62ms}, {62, 6, 63ms + 16ms}}},
        {7, 16ms, {{0, 7, 1ms + 16ms}}},
        {124, 16ms, {{0, 62, 62ms}, {62, 62, 124ms}}},
        // A timer shorter than the packet's own wire time: it goes when its last byte is in.
        {10, 1ms, {{0, 10, 10ms}}},
        // No timer: the message as one piece, when its last byte is in.
        {68, 0ms, {{0, 68, 68ms}}},
        {0, 16ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto got = adapterPackets(c.bytes, arrived, c.timer);
        ASSERT_EQ(got.size(), c.packets.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.packets[i].offset);
            EXPECT_EQ(got[i].length, c.packets[i].length);
            EXPECT_EQ(got[i].due - t0, c.packets[i].due);
        }
    }
}

} // namespace
} // namespace orvix::sim
