// SendCommand against the virtual bridge over a real pseudo-terminal, in every host protocol.
#include "core/link/BridgeCommands.h"
#include "core/link/BridgeLink.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvix {
namespace {

// Joins a BridgeLink to a virtual bridge over a pseudo-terminal, so the tests can check what
// SendCommand returns, what it leaves in the reply text and what the bridge logged. The fixture
// starts the bridge first, then sets the protocol mode and opens the port on the bridge's tty.
// SendCommand returns 1 on success and 0 when the wait given as its last argument, in
// milliseconds, runs out. Tests that need a live link check the opened flag or the first command's
// result.
struct LinkFixture {
    explicit LinkFixture(sim::Options opts, ProtocolMode mode = ProtocolMode::Bit10)
        : bridge(std::move(opts)) {
        std::string error;
        started = bridge.start(&error);
        EXPECT_TRUE(started) << error;
        link.setProtocolMode(mode);
        link.setFramerPause([](int) {});
        // Open is tried only after a successful start. A constructor cannot use the ASSERT macros,
        // which return from the function, so the outcome is kept in a flag for the test to assert
        // on.
        opened = started && link.port().Open(bridge.ttyPath(), bridge.baud());
        EXPECT_TRUE(opened);
    }
    test::RecordingSink sink;
    sim::VirtualBridge bridge;
    // Members are built in the order written and destroyed in reverse: the sink exists before the
    // link takes it, and the link goes away before the bridge at the other end of its port.
    BridgeLink link{sink};
    bool started = false;
    bool opened = false;
};

sim::Options fast(sim::StreamMode stream = sim::StreamMode::None) {
    sim::Options o;
    o.wireDelay = false;
    o.stream = stream;
    // 200 Hz means a period of 5 ms, far shorter than the 500 ms the stream tests allow for a
    // reply.
    o.streamRateHz = 200;
    return o;
}

} // namespace

TEST(LinkSendCommand, BridgeModesGetOneReplyPerCommand) {
    LinkFixture f(fast());
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 2000), 1);
    EXPECT_EQ(f.link.replyText().substr(0, 3), "+$O");
    EXPECT_EQ(f.link.SendCommand("$ZQ50,08c8,0080,0081,0082,0083#OK", 1, 1, 500), 1);
    const std::string reply = f.link.replyText();
    // Four addresses give 64 characters between the leading $ and the closing #OK, 16 for each, so
    // 68 in all.
    ASSERT_EQ(reply.size(), 1 + 64 + 3u) << reply;
    EXPECT_EQ(reply.front(), '$');
    EXPECT_EQ(reply.substr(reply.size() - 3), "#OK");
    const auto log = f.bridge.commandLog();
    // Exactly two entries for two calls: neither command was sent twice.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "$ZQ50,08c8,0080,0081,0082,0083#OK");

    // The mode changes on the open link, without closing the port. A read of 8 then returns 16
    // characters between $ and #OK.
    f.link.setProtocolMode(ProtocolMode::Bit7);
    EXPECT_EQ(f.link.SendCommand(cmdDevAddr(0xC8), 0, 1, 2000), 1);
    EXPECT_EQ(f.link.SendCommand(cmdRead7(8), 0, 1, 500), 1);
    EXPECT_EQ(f.link.replyText().size(), 1 + 16 + 3u);
}

TEST(LinkSendCommand, DebugLinesOfTheExchange) {
    LinkFixture f(fast());
    std::vector<std::string> lines;
    std::mutex m;
    // The mutex lets the callback run on a thread other than the test's; the test takes it too
    // before it looks at the lines.
    f.link.setDebugLog([&](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    });
    f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 2000);
    std::lock_guard lock(m);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TX-$set_status,0007#OK");
    EXPECT_EQ(lines[1], "RX-" + f.link.replyText());
}

TEST(LinkSendCommand, NoReplyTimesOutWithFailure) {
    sim::Options o = fast();
    o.faults.drop = 1.0;
    LinkFixture f(o);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 200), 0);
    // The lower bound is 10 ms under the 200 ms wait, to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    EXPECT_EQ(f.link.replyState().ReplyFlag.load(), kReplyNone);
}

// Does without LinkFixture because that would open a port. The result 1 does not prove that a
// reply came: here the reply text stays empty and portUsable() is false.
TEST(LinkSendCommand, ClosedPortSucceedsAtOnceWithoutTransmitting) {
    test::RecordingSink sink;
    BridgeLink link(sink);
    EXPECT_EQ(link.SendCommand("$SD,0095#OK", 0, 1, 2000), 1);
    EXPECT_FALSE(link.portUsable());
    EXPECT_EQ(link.replyText(), "");
}

// In the string below, the g ends the \x02 escape. A word starting with a to f would be read as
// more hex digits of it.
TEST(LinkSendCommand, GarbageOnTheLineDoesNotBreakTheNextReply) {
    LinkFixture f(fast());
    // Bytes outside any command get no reply: a clean time-out, and the next command works.
    EXPECT_EQ(f.link.SendCommand("\x01\x02garbage#", 0, 1, 300), 0);
    EXPECT_EQ(f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 2000), 1);
    EXPECT_EQ(f.link.replyText().substr(0, 3), "+$O");
}

TEST(LinkSendCommand, UartModeWaitsForTheTargetsNextLine) {
    LinkFixture f(fast(sim::StreamMode::Uart), ProtocolMode::Uart);
    EXPECT_EQ(f.link.SendCommand("", 0, 1, 500), 1);
    const std::string reply = f.link.replyText();
    EXPECT_EQ(reply.front(), '$');
    EXPECT_EQ(reply.substr(reply.size() - 3), "#OK");
    // Without TxArmed nothing was transmitted.
    EXPECT_TRUE(f.bridge.commandLog().empty());
}

TEST(LinkSendCommand, StreamModesSendArmedCommandsByteWiseWithCarriageReturn) {
    // The bridge's stream and the link's protocol have to match, so they are paired here, with a
    // new fixture for each pair.
    for (auto [stream, mode] : {std::pair{sim::StreamMode::Keston, ProtocolMode::Keston},
                                std::pair{sim::StreamMode::Orvix, ProtocolMode::Orvix}}) {
        LinkFixture f(fast(stream), mode);
        // Arming is for one command: SendCommand clears the flag, and the next command has to set
        // it again.
        f.link.TxArmed = true;
        EXPECT_EQ(f.link.SendCommand("data=1", 0, 1, 500), 1);
        EXPECT_FALSE(f.link.TxArmed.load());
        const std::string reply = f.link.replyText();
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply.substr(reply.size() - 3), "#9A");
        EXPECT_EQ(f.link.replyState().ReplyFlag.load(), kReplyNone);
        // The bridge logs the command it received before the carriage return.
        for (int i = 0; i < 100 && f.bridge.commandLog().empty(); ++i) {
            // The reply comes from the running stream and may arrive before the bridge has logged
            // the command, so the log is polled for up to 100 x 5 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(f.bridge.commandLog().empty());
        EXPECT_EQ(f.bridge.commandLog().front().substr(0, 6), "data=1");
    }
}

TEST(LinkSendCommand, VanishedTtyFailsFastAndIsReported) {
    LinkFixture f(fast());
    std::atomic<int> lost{0};
    f.link.setLinkLostHandler([&] { ++lost; });
    EXPECT_EQ(f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 2000), 1);
    f.bridge.unplug();
    // The loss is noticed some time after unplug() returns, so this waits up to 200 x 5 ms for the
    // handler, which must have run exactly once.
    for (int i = 0; i < 200 && lost.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(lost.load(), 1);
    EXPECT_FALSE(f.link.portUsable());
    const auto t0 = std::chrono::steady_clock::now();
    // Unlike a port that was never opened, a lost one makes the command fail, and well before its
    // 2000 ms wait is over.
    EXPECT_EQ(f.link.SendCommand(cmdSetStatus(kModeVdd3V), 0, 1, 2000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    f.link.port().Close();
    EXPECT_FALSE(f.link.port().isOpen());
}

TEST(LinkSendCommand, WriteTimeoutMultiplierFollowsTheRate) {
    LinkFixture f(fast());
    for (uint32_t baud : {57600u, 115200u, 125000u, 250000u}) {
        // The rate is given to Open, so each pass closes the port first; the first pass closes the
        // one the fixture opened.
        f.link.port().Close();
        ASSERT_TRUE(f.link.port().Open(f.bridge.ttyPath(), baud));
        EXPECT_EQ(f.link.port().writeTimeoutMultiplier(), 0u) << baud;
    }
}

} // namespace orvix
