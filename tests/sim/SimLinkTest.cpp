// The virtual bridge as a serial peer: hosts coming and going, the tty vanishing, faults, and
// stopping from every state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "sim/PtyHost.h"
#include "sim/VirtualBridge.h"

namespace orvix::sim {
namespace {

using namespace std::chrono_literals;
using test::PtyHost;

// Plays a host program against a running VirtualBridge and checks what survives when the host
// closes, the tty disappears, a fault is injected or the bridge stops. Most tests build their
// Options on quickOptions, pass them to started, and then talk through a PtyHost opened on
// ttyPath. Replies are read on the host side, while the served count, the command log and target
// memory are read from the bridge object. The bridge works on its own thread, so a check with no
// reply to wait for polls with eventually.
Options quickOptions() {
    Options opts;
    opts.wireDelay = false;
    return opts;
}

// A failed start is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller gets the bridge either way and its test runs on.
std::unique_ptr<VirtualBridge> started(const Options& opts) {
    auto bridge = std::make_unique<VirtualBridge>(opts);
    std::string error;
    EXPECT_TRUE(bridge->start(&error)) << error;
    return bridge;
}

// Waits (bounded) until `done` holds; the bridge works on its own thread.
template <class F> bool eventually(F done) {
    // At most 500 sleeps of 10 ms, so about five seconds. The condition is asked once more after
    // the loop, and that last answer is the result.
    for (int i = 0; i < 500 && !done(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Only builds a name and creates nothing. The process id keeps test programs running side by side
// apart; within one process each caller must pass its own name.
std::filesystem::path tempLink(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(::getpid()));
}

TEST(SimLink, KeepsServingAcrossCloseAndReopen) {
    auto bridge = started(quickOptions());
    PtyHost host;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(host.open(bridge->ttyPath())) << round;
        host.send("$set_status,0007#OK");
        EXPECT_EQ(host.readReply(), "+$OK#OK") << round;
        host.close();
    }
    // The count belongs to the bridge and not to a host session: three rounds of one command give
    // 3.
    EXPECT_EQ(bridge->commandsServed(), 3u);
}

TEST(SimLink, ReplyOwedToAClosedHostIsNotDeliveredToTheNext) {
    Options opts = quickOptions();
    // Long enough that the host has closed before the reply falls due; the 600 ms sleep below then
    // carries the test past that moment.
    opts.faults.delayMs = 300;
    auto bridge = started(opts);
    PtyHost host(bridge->ttyPath());
    host.send("$SD,0095#OK");
    // A half-sent command is forgotten with the host that sent it.
    host.send("$ZQdevAddr,00");
    host.close();
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(host.open(bridge->ttyPath()));
    // Had the half-sent command survived, these first bytes would complete it as
    // $ZQdevAddr,00c8#OK. With it forgotten they are noise before the '$', and the log below shows
    // only $SLAG#.
    host.send("c8#OK$SLAG#");
    EXPECT_EQ(host.readReply(3000ms), "$NACK#ER");
    // A second read proves the reply owed to the first host is not merely late.
    EXPECT_EQ(host.readReply(200ms), "");
    EXPECT_EQ(bridge->commandLog(), (std::vector<std::string>{"$SD,0095#OK", "$SLAG#"}));
}

TEST(SimLink, UnplugAfterTakesTheTtyAway) {
    Options opts = quickOptions();
    // Two commands are answered as usual; the third gets no reply and takes the tty away.
    opts.faults.unplugAfter = 2;
    opts.linkPath = tempLink("orvix-sim-unplug");
    auto bridge = started(opts);
    EXPECT_EQ(bridge->ttyPath(), opts.linkPath);
    // With a link path set, ttyPath is the link and slavePath the device it points to.
    EXPECT_EQ(std::filesystem::read_symlink(opts.linkPath), bridge->slavePath());

    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    EXPECT_EQ(host.readReply(), "+$OK#OK");
    host.send("$SLAG#");
    EXPECT_EQ(host.readReply(), "$C8#OK");
    host.send("$SLAG#");
    EXPECT_EQ(host.readReply(500ms), "");
    // The hang-up may already have been noticed during the read above, so either sign of it is
    // accepted.
    EXPECT_TRUE(host.hungUp() || (host.waitEvent(2000ms) & POLLHUP));
    EXPECT_TRUE(eventually([&] { return bridge->unplugged(); }));
    // symlink_status looks at the link itself. A plain exists follows it, and would report a
    // leftover link to the vanished device as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(opts.linkPath)));
    EXPECT_FALSE(std::filesystem::exists(bridge->slavePath()));
    EXPECT_EQ(bridge->commandsServed(), 2u);
}

TEST(SimLink, UnplugAfterZeroAnswersNothing) {
    Options opts = quickOptions();
    // Zero is a real setting and does not mean off: the very first command triggers the unplug.
    opts.faults.unplugAfter = 0;
    auto bridge = started(opts);
    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    EXPECT_EQ(host.readReply(500ms), "");
    EXPECT_TRUE(eventually([&] { return bridge->unplugged(); }));
}

TEST(SimLink, UnplugMakesTheHostSeeAHangUp) {
    auto bridge = started(quickOptions());
    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    EXPECT_EQ(host.readReply(), "+$OK#OK");
    bridge->unplug();
    // No polling is needed here, since unplug has to have taken effect by the time it returns.
    EXPECT_TRUE(bridge->unplugged());
    EXPECT_TRUE(host.waitEvent(2000ms) & POLLHUP);
    EXPECT_FALSE(std::filesystem::exists(bridge->slavePath()));
    bridge->stop();
}

TEST(SimLink, DropLosesRepliesButServesTheCommands) {
    Options opts = quickOptions();
    opts.faults.drop = 1;
    auto bridge = started(opts);
    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    host.send("$ZQ10wbit,00c8,0014,0042,0000,0000#OK");
    // Every reply is lost, so the served count is the only sign that the write is done and memory
    // can be read.
    EXPECT_TRUE(eventually([&] { return bridge->commandsServed() == 2; }));
    EXPECT_EQ(host.readReply(200ms), "");
    EXPECT_EQ(bridge->target().peek(0x14), 0x42);
}

TEST(SimLink, CorruptKeepsRepliesFramed) {
    Options opts = quickOptions();
    opts.faults.corrupt = 1;
    auto bridge = started(opts);
    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    const std::string power = host.readReply();
    ASSERT_EQ(power.size(), 7u);
    // The reply is seven characters and its last three must stay intact, so the damage has to be
    // in the first four.
    EXPECT_EQ(power.substr(4), "#OK");
    EXPECT_NE(power, "+$OK#OK");
    host.send("$ZQ50,08c8,0080,0081,0082,0083#OK");
    const std::string data = host.readReply();
    // One '$', 64 hex digits and the three characters of #OK make 68, which puts the ending at
    // offset 65.
    ASSERT_EQ(data.size(), 68u);
    EXPECT_EQ(data.substr(65), "#OK");
    EXPECT_NE(data.find('?'), std::string::npos);
}

TEST(SimLink, DelayHoldsTheReply) {
    Options opts = quickOptions();
    opts.faults.delayMs = 400;
    auto bridge = started(opts);
    PtyHost host(bridge->ttyPath());
    host.send("$set_status,0007#OK");
    // The first read gives up well before the 400 ms are over; the second then has ample time to
    // collect the same reply.
    EXPECT_EQ(host.readReply(100ms), "");
    EXPECT_EQ(host.readReply(5000ms), "+$OK#OK");
}

TEST(SimLink, WrongLineSpeedIsNotUnderstood) {
    Options opts = quickOptions();
    opts.device = "KV5";
    opts.checkBaud = true;
    auto bridge = started(opts);
    EXPECT_EQ(bridge->baud(), 115200u);
    PtyHost host(bridge->ttyPath(), B57600);
    host.send("$set_status,0007#OK");
    EXPECT_EQ(host.readReply(300ms), "");
    ASSERT_TRUE(host.open(bridge->ttyPath(), B115200));
    host.send("$set_status,0007#OK");
    EXPECT_EQ(host.readReply(), "+$OK#OK");
    // Only the command sent at the matching speed is logged; the one sent at 57600 leaves no
    // trace.
    EXPECT_EQ(bridge->commandLog(), std::vector<std::string>{"$set_status,0007#OK"});
}

TEST(SimLink, StopEndsServingFromEveryState) {
    {
        // Never opened by a host.
        auto bridge = started(quickOptions());
        bridge->stop();
        // Stopping a bridge that is already stopped must be harmless.
        bridge->stop();
    }
    {
        // Host open and idle; it sees the tty go away.
        auto bridge = started(quickOptions());
        PtyHost host(bridge->ttyPath());
        host.send("$set_status,0007#OK");
        EXPECT_EQ(host.readReply(), "+$OK#OK");
        bridge->stop();
        EXPECT_TRUE(host.waitEvent(2000ms) & POLLHUP);
    }
    {
        // A reply still owed far in the future.
        Options opts = quickOptions();
        // A stop that waited for this reply would hold the test for a minute.
        opts.faults.delayMs = 60000;
        auto bridge = started(opts);
        PtyHost host(bridge->ttyPath());
        host.send("$set_status,0007#OK");
        // A command counts as served while its reply is still held back, so this is the moment
        // when a reply is owed.
        EXPECT_TRUE(eventually([&] { return bridge->commandsServed() == 1; }));
        bridge->stop();
    }
    {
        // Streaming to a host that does not read; the destructor stops it.
        Options opts = quickOptions();
        opts.stream = StreamMode::Orvix;
        opts.streamRateHz = 1000;
        auto bridge = started(opts);
        // Declared after the bridge, so it is destroyed first when the block ends, and the
        // bridge's destructor runs last.
        PtyHost host(bridge->ttyPath());
        std::this_thread::sleep_for(50ms);
    }
}

TEST(SimLink, StartRefusesBadSettings) {
    std::string error;
    Options opts = quickOptions();
    opts.chip = "ZQ999";
    VirtualBridge unknownChip(opts);
    // Bad settings are refused by start and not by the constructor, and the message has to name
    // the offending chip.
    EXPECT_FALSE(unknownChip.start(&error));
    EXPECT_NE(error.find("ZQ999"), std::string::npos);

    opts = quickOptions();
    opts.linkPath = tempLink("orvix-sim-file");
    { std::ofstream(opts.linkPath) << "not a link"; }
    VirtualBridge overFile(opts);
    // An ordinary file at the link path makes start fail.
    EXPECT_FALSE(overFile.start(&error));
    std::filesystem::remove(opts.linkPath);

    VirtualBridge twice(quickOptions());
    ASSERT_TRUE(twice.start(&error)) << error;
    // A bridge that is already running refuses a second start.
    EXPECT_FALSE(twice.start(&error));
}

} // namespace
} // namespace orvix::sim
