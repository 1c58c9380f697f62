// The register map, the I2C script interpreter and the command console against the virtual
// bridge, with a real connection polling beside them.
#include "core/app/AppCore.h"
#include "core/tools/CommandConsole.h"
#include "core/tools/I2cScriptRunner.h"
#include "core/tools/RegisterMap.h"
#include "core/util/Format.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvix {
namespace {

using namespace std::chrono_literals;

// Starts a virtual bridge, points an application core at its tty and runs register reads, register
// writes, scripts and console commands through it. The work happens on worker threads, so a test
// starts an operation, waits with waitIdle or waitFor, and only then compares results. Those come
// from three sides: the commands the bridge logged, the texts and flags the register map holds,
// and the values its observer callbacks recorded. Tests that need live polling call connect()
// first, since building a Rig opens no connection.
template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // One last check after the deadline catches a condition that came true during the final sleep,
    // and makes a zero limit still test once.
    return pred();
}

sim::Options fast() {
    sim::Options o;
    o.wireDelay = false;
    return o;
}

// The first two digits of the second field are 00 here and 08 in a poll, so this prefix tells
// register reads from polls in the command log.
constexpr const char* kRegisterReadPrefix = "$ZQ50,00c8,";

// Holds one bridge, one core and one register map for a test. The map is built from parts of the
// core and its callbacks write into the Rig, so teardown order matters.
struct Rig {
    // The core is set up in the body because the tty path is taken from the bridge after it has
    // started. EXPECT is used because ASSERT returns from the function, which a constructor does
    // not allow.
    explicit Rig(sim::Options opts = fast()) : bridge(std::move(opts)) {
        std::string error;
        EXPECT_TRUE(bridge.start(&error)) << error;
        core = std::make_unique<AppCore>(sink);
        // An empty pause function takes the framer's waits out of the tests.
        core->link.setFramerPause([](int) {});
        core->controls.setPortName(bridge.ttyPath());
        core->controls.setDeviceName(bridge.options().device);
        map = std::make_unique<RegisterMap>(live(), observer());
    }
    // The map goes first, while the core it works through and the members its callbacks write to
    // still exist. Left to member order, progress, m and readBox would be destroyed before it, as
    // they are declared later.
    ~Rig() {
        map.reset();
        core->shutdown();
        core.reset();
    }
    LiveLink live() {
        return {core->link, core->settings,      core->controls,
                core->poll, core->linkConnected, core->workers};
    }
    // The map may call these from a worker while the test thread reads the results, hence the
    // atomic and the lock.
    RegisterMapObserver observer() {
        RegisterMapObserver o;
        o.progressPosition = [this](int p) { progress = p; };
        o.readBoxChanged = [this](bool on) {
            std::lock_guard lock(m);
            readBox.push_back(on);
        };
        return o;
    }
    // Waiting for more than two polls makes sure that polling is really running, not just that the
    // link is up. If the link did not connect, it returns false without waiting.
    bool connect() {
        core->connection.ToggleConnection();
        return core->connection.linkConnected() &&
               waitFor([&] { return core->poll.totalPolls() > 2; });
    }
    std::vector<std::string> commandsLike(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& c : bridge.commandLog()) {
            // Searching backwards from position 0 can only match at the start, so this is a plain
            // "starts with" test.
            if (c.rfind(prefix, 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on with its own
    // checks.
    void readRows(std::vector<int> rows) {
        map->flagRows(rows);
        map->startRead();
        ASSERT_TRUE(map->waitIdle(20s));
    }
    std::vector<bool> readBoxSeen() {
        std::lock_guard lock(m);
        return readBox;
    }

    test::TempHome home;
    test::RecordingSink sink;
    sim::VirtualBridge bridge;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<RegisterMap> map;
    std::atomic<int> progress{-1};
    std::mutex m;
    // Guarded by m, in the order the callbacks came: false when the read box goes off, true when
    // it comes back on.
    std::vector<bool> readBox;
};

TEST(RegisterTools, ReadAllSendsSixtyFourBatchesWhilePollingPauses) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    rig.bridge.target().poke(0x05, 0x05);
    rig.bridge.target().poke(0x06, 0xC8);
    rig.map->flagAll();
    EXPECT_EQ(rig.map->pendingCount(), 255);
    rig.map->startRead();
    ASSERT_TRUE(rig.map->waitIdle(30s));

    const auto reads = rig.commandsLike(kRegisterReadPrefix);
    // Addresses 0x00 to 0xFE are 255 registers, four to a command: 63 full batches cover 252 and
    // the 64th carries the last three, with ffff in the free place.
    ASSERT_EQ(reads.size(), 64u);
    EXPECT_EQ(reads.front(), "$ZQ50,00c8,0000,0001,0002,0003#OK");
    EXPECT_EQ(reads.back(), "$ZQ50,00c8,00fc,00fd,00fe,ffff#OK");
    EXPECT_EQ(rig.progress.load(), 255);
    // One-digit values are padded with a space, not a zero, in both the hex and the decimal text.
    EXPECT_EQ(rig.map->hText(0x05), " 5");
    EXPECT_EQ(rig.map->dText(0x05), " 5");
    EXPECT_EQ(rig.map->hText(0x06), "C8");
    EXPECT_EQ(rig.map->dText(0x06), "200");
    EXPECT_EQ(rig.map->hText(0x28), "13"); // FW_VER
    EXPECT_EQ(rig.map->hText(0xF5), "69");
    for (unsigned a = 0; a < kRegisterCount; ++a) {
        EXPECT_FALSE(rig.map->pending(a));
    }

    // No poll went out between the first and the last register read.
    const auto log = rig.bridge.commandLog();
    const auto first = std::find(log.begin(), log.end(), reads.front());
    const auto last = std::find(log.begin(), log.end(), reads.back());
    // Both must be found before the count below, because last + 1 past the end of the log would be
    // undefined.
    ASSERT_TRUE(first != log.end() && last != log.end());
    EXPECT_EQ(std::count_if(first, last + 1,
                            [](const std::string& c) { return c.rfind("$ZQ50,08c8", 0) == 0; }),
              0);
    // Polling was switched off for the read and is back on, and polls again.
    EXPECT_EQ(rig.readBoxSeen(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.core->controls.readEnabled.load());
    // Counting from here leaves out the polls made before and during the read, so only new ones
    // satisfy the wait.
    const auto polls = rig.core->poll.totalPolls();
    EXPECT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() > polls + 2; }));
}

TEST(RegisterTools, ReadSelectBatchesOnlyTheSelectedRows) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    // The rows are given out of order but go out in ascending order: 0x10 to 0x13 fill one batch
    // and 0x28 is alone in the second, with three ffff fillers.
    rig.readRows({0x13, 0x10, 0x28, 0x11, 0x12, 300, -1}); // out-of-range rows are skipped
    const auto reads = rig.commandsLike(kRegisterReadPrefix);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], "$ZQ50,00c8,0010,0011,0012,0013#OK");
    EXPECT_EQ(reads[1], "$ZQ50,00c8,0028,ffff,ffff,ffff#OK");
    EXPECT_EQ(rig.progress.load(), 5);
    // The list still holds all seven flagged entries, including 300 and -1, while the progress
    // counted only the five valid registers.
    EXPECT_EQ(rig.map->pendingCount(), 7);

    // Nothing selected: nothing sent, the list unchanged, polling still paused and restored.
    rig.readRows({});
    EXPECT_EQ(rig.commandsLike(kRegisterReadPrefix).size(), 2u);
    EXPECT_EQ(rig.readBoxSeen(), (std::vector<bool>{false, true, false, true}));
}

TEST(RegisterTools, WriteThenReadBackShowsTheNewValues) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    const std::vector<int> rows{0x10, 0x20};
    rig.map->flagRows(rows);
    // The text is taken as hex: "1f" goes out as 001f and reads back as decimal 31.
    rig.map->startWrite("1f");
    ASSERT_TRUE(rig.map->waitIdle(20s));

    // Keeps writes and register reads in one list so that their order can be compared; polls and
    // other commands are dropped.
    std::vector<std::string> tail;
    for (const auto& c : rig.bridge.commandLog()) {
        if (c.rfind("$ZQ10wbit", 0) == 0 || c.rfind(kRegisterReadPrefix, 0) == 0) {
            tail.push_back(c);
        }
    }
    // Each row gets a write command of its own, and one shared read follows after the last write.
    EXPECT_EQ(tail, (std::vector<std::string>{"$ZQ10wbit,00c8,0010,001f,0000,0000#OK",
                                              "$ZQ10wbit,00c8,0020,001f,0000,0000#OK",
                                              "$ZQ50,00c8,0010,0020,ffff,ffff#OK"}));
    EXPECT_EQ(rig.bridge.target().peek(0x20), 0x1F);
    EXPECT_EQ(rig.map->hText(0x10), "1F");
    EXPECT_EQ(rig.map->dText(0x20), "31");
    // A single off and on pair shows that polling stays paused across both the writes and the
    // read-back.
    EXPECT_EQ(rig.readBoxSeen(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.core->controls.readEnabled.load());
}

TEST(RegisterTools, PollingThatWasOffStaysOff) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    rig.readRows({0x28}); // an earlier read paused and resumed it
    rig.core->controls.readEnabled = false;
    rig.readRows({0x29});
    EXPECT_EQ(rig.map->hText(0x29), " 2");
    EXPECT_FALSE(rig.core->controls.readEnabled.load());
    // Only the first read left a pair. A restore flag kept over from it would have switched
    // polling on again here.
    EXPECT_EQ(rig.readBoxSeen(), (std::vector<bool>{false, true}));
}

TEST(RegisterTools, FailedBatchShowsDashesAndTheRunGoesOn) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    // A good read first puts "13" in the row, so the dash seen later must have replaced a real
    // value.
    rig.readRows({0x28});
    rig.core->settings.slaveAddress = 0x50; // the chip does not answer there
    rig.readRows({0x28, 0x29});
    EXPECT_EQ(rig.map->hText(0x28), "-");
    EXPECT_EQ(rig.map->dText(0x29), "-");
    rig.core->settings.slaveAddress = 0xC8;
    // The failure leaves nothing behind: the next read with the right address fills the row again
    // without a reconnect.
    rig.readRows({0x28});
    EXPECT_EQ(rig.map->hText(0x28), "13");
}

// A poll that puts its reply into the buffer right after the register read's reply arrived (the
// user ticked "Read" again during the read) must not be taken for the register values.
TEST(RegisterTools, ReadTakesTheReplyOfItsOwnCommand) {
    sim::Options o = fast();
    o.liveModel = false;
    Rig rig(o);
    ASSERT_TRUE(rig.connect());
    BridgeLink& link = rig.core->link;
    const std::string poll = "$ZQ50,08c8,0080,0081,0082,0083#OK";
    // 0 until the register read is sent, 1 until its reply arrives, 2 once the extra poll has been
    // injected. The steps keep the injection to a single time; it is atomic because the log
    // callback runs outside the test thread.
    std::atomic<int> phase{0};
    link.setDebugLog(
        [&](const std::string& line) {
            if (line.rfind("TX-$ZQ50,00c8", 0) == 0) {
                phase = 1;
            } else if (phase == 1 && line.rfind("RX-", 0) == 0) {
                // The register reply has arrived; a poll answered now refills the buffer before
                // the read has taken its values.
                phase = 2;
                // Written straight to the port, so the link does not treat it as a command of its
                // own.
                link.port().Write(poll);
                // The length tells the replies apart: two registers give 16 bytes, 32 hex digits
                // and 36 characters with "$" and "#OK", while a poll gives 32 bytes and 68
                // characters.
                EXPECT_TRUE(waitFor([&] { return link.replyText().size() > 40; }, 5000ms));
            }
        },
        [] { return true; });
    rig.readRows({0x28, 0x29});
    // Proves that the poll was injected; without it the value checks could pass with nothing put
    // to the test.
    EXPECT_EQ(phase.load(), 2);
    EXPECT_EQ(rig.map->hText(0x28), "13"); // FW_VER
    EXPECT_EQ(rig.map->hText(0x29), " 2"); // HW_VER
    // The callback refers to locals that are destroyed before the Rig, whose polling is still
    // running, so it must be detached here.
    link.setDebugLog({});
}

// When the bridge stops answering or goes away mid-read, "Read All" ends at once with a message
// instead of waiting out a time-out per batch for a minute of "-" rows.
TEST(RegisterTools, ReadAllEndsPromptlyWhenTheLinkIsLost) {
    struct Case {
        bool unplug;
        const char* message;
    };
    for (const Case c : {Case{false, kMsgRegisterNoAnswer}, Case{true, kMsgRegisterLinkLost}}) {
        SCOPED_TRACE(c.unplug ? "unplugged" : "silent");
        sim::Options o = fast();
        // Polls still answer, so the connection stands; register reads answer late (silent)
        // or slowly enough to pull the plug in the middle.
        o.faults.delayMs = c.unplug ? 100 : 2000;
        // Limits the delay to register reads.
        o.faults.delayOn = kRegisterReadPrefix;
        Rig rig(o);
        ASSERT_TRUE(rig.connect());
        rig.map->flagAll();
        rig.map->startRead();
        if (c.unplug) {
            // Three logged batches out of 64 mean the read is well under way when the plug is
            // pulled.
            ASSERT_TRUE(waitFor([&] { return rig.commandsLike(kRegisterReadPrefix).size() >= 3; }));
            rig.bridge.unplug();
        }
        ASSERT_TRUE(rig.map->waitIdle(15s));
        // A run that did not stop early would have sent all 64 batches.
        EXPECT_LT(rig.commandsLike(kRegisterReadPrefix).size(), 8u);
        const auto bar = rig.sink.barSeen();
        EXPECT_TRUE(std::any_of(bar.begin(), bar.end(), [&](const std::string& m) {
            // The message names the address at which the run stopped. That depends on timing, so
            // every address is tried.
            for (unsigned a = 0; a < kRegisterCount; ++a) {
                if (m == strFormat(c.message, a)) {
                    return true;
                }
            }
            return false;
        })) << testing::PrintToString(bar);
        // Nothing is left flagged, and what was not read says so.
        for (unsigned a = 0; a < kRegisterCount; ++a) {
            EXPECT_FALSE(rig.map->pending(a)) << a;
        }
        // 0xFE belongs to the last batch, which was never sent, so its text comes from the early
        // end and not from a failed reply.
        EXPECT_EQ(rig.map->hText(0xFE), kRegisterFailed);
    }
}

TEST(RegisterTools, NotConnectedSendsNothing) {
    Rig rig;
    rig.readRows({0x28});
    // "00" is the text of a register that has not been read yet, and the row stays flagged.
    EXPECT_EQ(rig.map->hText(0x28), "00");
    EXPECT_TRUE(rig.map->pending(0x28));
    rig.map->flagRows(std::vector<int>{0x10, 0x11});
    rig.map->startWrite("55");
    ASSERT_TRUE(rig.map->waitIdle(10s));
    // Progress counts the rows gone through, not the commands sent: two rows, although the bridge
    // saw nothing.
    EXPECT_EQ(rig.progress.load(), 2);
    EXPECT_TRUE(rig.bridge.commandLog().empty());
    EXPECT_TRUE(rig.core->controls.readEnabled.load());
}

TEST(RegisterTools, ClosingEndsAReadInBoundedTime) {
    sim::Options slow = fast();
    slow.faults.delayMs = 2000; // longer than the reply wait: every batch fails slowly
    Rig rig(slow);
    rig.core->settings.slaveAddress = 0xC8;
    rig.core->linkConnected = true; // as if connected, without the slow connect
    // Opens the port by itself, since the usual connect was skipped.
    ASSERT_TRUE(rig.core->connection.OpenBridgePort());
    rig.map->flagAll();
    rig.map->startRead();
    // Stopping before the worker has begun would prove nothing about ending a read in progress.
    ASSERT_TRUE(waitFor([&] { return rig.map->busy(); }));
    const auto t0 = std::chrono::steady_clock::now();
    rig.map->stopWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_FALSE(rig.map->busy());
    // Stopping must break off the run, not let the remaining batches fail one after another.
    EXPECT_LT(rig.commandsLike(kRegisterReadPrefix).size(), 3u);
    // Clears the flag set by hand before the destructor shuts the core down.
    rig.core->linkConnected = false;
}

TEST(RegisterTools, ScriptWritesThroughThePollLoop) {
    Rig rig;
    ASSERT_TRUE(rig.connect());
    I2cScript script;
    script.setCell(0, kScriptCmd, "WRITE");
    script.setCell(0, kScriptSla, "C8");
    script.setCell(0, kScriptMra, "14");
    script.setCell(0, kScriptData, "5A");
    script.setCell(1, kScriptCmd, "IF");
    script.setCell(1, kScriptData, "ff");
    script.setCell(1, kScriptJump, "1");
    script.setCell(2, kScriptCmd, "END");
    AppCore& core = *rig.core;
    // The runner never uses the link itself. It looks at the pending command, queues the next one
    // for the poll loop and reads the first data byte of the last poll, so it needs a connection
    // that is polling.
    I2cScriptRunner runner(script, core.workers,
                           {[&] { return core.poll.pendingCommand(); },
                            [&](std::string c) { core.poll.QueuePendingCommand(std::move(c)); },
                            [&] { return core.poll.lastDecoded().firstDataByte; }});
    ASSERT_TRUE(runner.start());
    ASSERT_TRUE(runner.waitIdle(10s));
    // Exactly one write means that the IF row did not send the run back to row 0.
    EXPECT_EQ(rig.commandsLike("$ZQ10wbit").size(), 1u);
    EXPECT_EQ(rig.bridge.target().peek(0x14), 0x5A);
    EXPECT_EQ(script.cell(2, kScriptStep), "O");
}

// Adds a console to the Rig and collects its status lines under the same mutex as readBox.
struct ConsoleRig : Rig {
    ConsoleRig() {
        console = std::make_unique<CommandConsole>(
            live(), sink, [this] { return core->connection.OpenBridgePort(); },
            [this](const std::string& s) {
                std::lock_guard lock(m);
                lines.push_back(s);
            });
    }
    // The console must end before lines, which its callback fills; as a later member, lines would
    // otherwise be destroyed first.
    ~ConsoleRig() { console.reset(); }
    std::vector<std::string> status() {
        std::lock_guard lock(m);
        return lines;
    }
    std::unique_ptr<CommandConsole> console;
    std::vector<std::string> lines;
};

TEST(RegisterTools, ConsoleSendsTheListRowAndDumpsTheReply) {
    ConsoleRig rig;
    const auto rows = consoleCommandRows();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[2], "$set_status,0007#OK");
    EXPECT_EQ(rows[6], "$SD,0095#OK");
    EXPECT_EQ(rows[9], "$isp_erase_chip,0000,0000#OK");
    EXPECT_EQ(rows[12], "$SLASc8#");
    EXPECT_EQ(rows[0], "data=");

    ASSERT_TRUE(rig.console->send(rows[2]));
    EXPECT_FALSE(rig.console->send(rows[2])); // pressed twice quickly: sent once
    ASSERT_TRUE(rig.console->waitIdle(20s));
    EXPECT_EQ(rig.status(),
              (std::vector<std::string>{"Port Open", "TX : $set_status,0007#OK", "RX : +$OK#OK"}));
    EXPECT_EQ(rig.commandsLike("$set_status").size(), 1u);
    EXPECT_FALSE(rig.core->link.port().isOpen()); // closed again in the bridge modes

    ASSERT_TRUE(rig.console->send("$ZQdevAddr,00c8#OK"));
    ASSERT_TRUE(rig.console->waitIdle(20s));
    EXPECT_EQ(rig.status().back(), "RX : $OK#OK");
    // The bar shows each byte of the reply "$OK#OK" as two hex digits and a space, the last one
    // included.
    EXPECT_EQ(rig.sink.barSeen().back(), "24 4F 4B 23 4F 4B ");
}

TEST(RegisterTools, ConsoleReportsPortAndReplyFailuresAndTriesAgain) {
    ConsoleRig rig;
    const std::string good = rig.bridge.ttyPath();
    rig.core->controls.setPortName("/nonexistent/tty");
    ASSERT_TRUE(rig.console->send("$SLAG#"));
    ASSERT_TRUE(rig.console->waitIdle(20s));
    EXPECT_EQ(rig.status().back(), "Port Open Fail!!");

    rig.core->controls.setPortName(good);
    // Being accepted shows that the failed send left the console idle and that the port name is
    // read anew.
    ASSERT_TRUE(rig.console->send("$ZQdevAddr,00c8#OK"));
    ASSERT_TRUE(rig.console->waitIdle(20s));
    EXPECT_EQ(rig.status().back(), "RX : $OK#OK");
}

TEST(RegisterTools, ConsoleWhileConnectedPausesPollingAndKeepsThePort) {
    ConsoleRig rig;
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.console->send("$SLAG#"));
    ASSERT_TRUE(rig.console->waitIdle(20s));
    EXPECT_EQ(rig.status().back(), "RX : $C8#OK");
    // Unlike a send without a connection, this one must leave the port open, because polling still
    // uses it.
    EXPECT_TRUE(rig.core->link.port().isOpen());
    EXPECT_TRUE(rig.core->controls.readEnabled.load());
}

} // namespace
} // namespace orvix
