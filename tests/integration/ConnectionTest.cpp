// Connect, poll and disconnect exactly as the Connect button does, against the virtual bridge.
#include "core/app/AppCore.h"
#include "core/flash/IspPort.h"
#include "core/gen/ConfigTarget.h"
#include "core/link/BridgeCommands.h"
#include "sim/Pty.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace orvix {
namespace {

using namespace std::chrono_literals;

template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    return test::waitUntil(pred, limit);
}

struct Rig {
    explicit Rig(sim::Options opts, ProtocolMode mode = ProtocolMode::Bit10)
        : bridge(std::move(opts)) {
        std::string error;
        EXPECT_TRUE(bridge.start(&error)) << error;
        core = std::make_unique<AppCore>(sink);
        core->link.setProtocolMode(mode);
        core->link.setFramerPause([](int) {});
        core->controls.setPortName(bridge.ttyPath());
        core->controls.setDeviceName(bridge.options().device);
    }
    ~Rig() {
        core->shutdown();
        core.reset();
    }
    bool connect() {
        core->connection.ToggleConnection();
        return core->connection.linkConnected();
    }
    std::vector<std::string> supplyCommands() const { return commandsLike("$set_status"); }
    std::vector<std::string> commandsLike(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& c : bridge.commandLog()) {
            if (c.rfind(prefix, 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }

    test::TempHome home;
    test::RecordingSink sink;
    sim::VirtualBridge bridge;
    std::unique_ptr<AppCore> core;
};

sim::Options fast() {
    sim::Options o;
    o.wireDelay = false;
    return o;
}

} // namespace

TEST(Connection, ConnectPollsDecodesAndDisconnects) {
    Rig rig(fast());
    std::atomic<int> blocks{0};
    std::atomic<int> graphSets{0};
    rig.core->poll.setBlockObserver([&](const DecodedBlock&) { ++blocks; });
    rig.core->poll.setGraphSink([&](const GraphValues&) { ++graphSets; });
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.core->connection.caption(), ConnectionCaption::Disconnect);
    EXPECT_EQ(rig.core->connection.statusMessage(), "device 연결 성공");
    ASSERT_TRUE(waitFor([&] { return blocks.load() >= 5 && graphSets.load() >= 5; }));

    // The connect sequence, byte for byte: power off, select (delay0 on → 0x92), supply 3 V,
    // then the poll command.
    const auto log = rig.bridge.commandLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "$set_status,0006#OK");
    EXPECT_EQ(log[1], "$SD,0092#OK");
    EXPECT_EQ(log[2], "$set_status,0007#OK");
    EXPECT_EQ(log[3], "$ZQ50,08c8,0080,0081,0082,0083#OK");
    const DecodedBlock last = rig.core->poll.lastDecoded();
    EXPECT_EQ(last.latestText.front(), '$');
    EXPECT_EQ(last.byteCount, 32);

    rig.core->connection.ToggleConnection();
    EXPECT_FALSE(rig.core->link.port().isOpen());
    EXPECT_EQ(rig.core->connection.caption(), ConnectionCaption::Connect);
    EXPECT_EQ(rig.bridge.commandLog().back(), "$set_status,0006#OK");
    for (int s = 0; s < WorkerTable::kSlots; ++s) {
        EXPECT_FALSE(rig.core->workers.running(s)) << s;
    }
}

TEST(Connection, Delay0OffSelects91And7BitSendsDevAddrFirst) {
    Rig rig(fast(), ProtocolMode::Bit7);
    rig.core->settings.i2cDelay0 = false;
    rig.core->controls.setReadText("08");
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.commandsLike("$ZQ7bit").size() >= 2; }));
    const auto log = rig.bridge.commandLog();
    EXPECT_EQ(log[1], "$SD,0091#OK");
    EXPECT_EQ(log[3], "$ZQdevAddr,00c8#OK");
    EXPECT_EQ(log[4], "$ZQ7bit,0008#OK");
}

TEST(Connection, PendingCommandGoesOutOnceBetweenPolls) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    const uint32_t data[] = {0x20, 0x5A};
    rig.core->connection.QueuePendingCommand(cmdWrite10(0xC8, data));
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.pendingCommand().empty(); }));
    ASSERT_TRUE(waitFor([&] { return !rig.commandsLike("$ZQ10wbit").empty(); }));
    EXPECT_EQ(rig.commandsLike("$ZQ10wbit"),
              std::vector<std::string>{"$ZQ10wbit,00c8,0020,005a#ZQ"});
    // Polling goes on afterwards.
    const size_t polls = rig.commandsLike("$ZQ50").size();
    EXPECT_TRUE(waitFor([&] { return rig.commandsLike("$ZQ50").size() > polls + 2; }));
}

TEST(Connection, ShiftAndReadOffPause) {
    Rig rig(fast());
    rig.core->controls.shift = 2;
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.lastDecoded().sequence >= 2; }));
    // 32 data bytes less the 2 shifted out: '$', 60 digits and "#OK".
    EXPECT_EQ(rig.core->poll.lastDecoded().latestText.size(), 1 + 60 + 3u);

    rig.core->controls.readEnabled = false;
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.anyIdle(); }));
    std::this_thread::sleep_for(150ms);
    const size_t before = rig.commandsLike("$ZQ50").size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rig.commandsLike("$ZQ50").size(), before) << "Read off sends nothing";
    rig.core->controls.readEnabled = true;
    EXPECT_TRUE(waitFor([&] { return rig.commandsLike("$ZQ50").size() > before; }));
}

TEST(Connection, AllZeroTargetCountsThirtyProbesThenConnects) {
    sim::Options o = fast();
    o.faults.noData = true;
    Rig rig(o);
    ASSERT_TRUE(rig.connect());
    std::vector<std::string> waiting;
    for (const auto& line : rig.sink.barSeen()) {
        if (line.find("[Waiting Count : ") != std::string::npos) {
            waiting.push_back(line);
        }
    }
    ASSERT_EQ(waiting.size(), 30u);
    EXPECT_NE(waiting.front().find("  [Waiting Count : 0]"), std::string::npos);
    EXPECT_NE(waiting.back().find("  [Waiting Count : 29]"), std::string::npos);
}

TEST(Connection, NoBridgeAnswerFailsTheConnect) {
    sim::Options o = fast();
    o.faults.drop = 1.0;
    Rig rig(o);
    EXPECT_FALSE(rig.connect());
    EXPECT_EQ(rig.core->connection.statusMessage(), "device 연결 실패");
    EXPECT_EQ(rig.core->connection.caption(), ConnectionCaption::Connect);
    EXPECT_FALSE(rig.core->link.port().isOpen());
    const auto boxes = rig.sink.boxesSeen();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "set device error! 0x92");
}

TEST(Connection, UnacknowledgedSupplyFailsWithSetVddError) {
    sim::Options o = fast();
    o.faults.isp.mute.emplace("set_status");
    Rig rig(o);
    EXPECT_FALSE(rig.connect());
    EXPECT_EQ(rig.sink.boxesSeen(), std::vector<std::string>{"set VDD error! "});
    EXPECT_EQ(rig.core->connection.statusMessage(), "device 연결 실패");
    EXPECT_FALSE(rig.core->link.port().isOpen());
}

TEST(Connection, UnopenablePortFailsWithPortOpenError) {
    Rig rig(fast());
    rig.core->controls.setPortName("/dev/orvix-no-such-port");
    EXPECT_FALSE(rig.connect());
    // The box is "Port open error!" and, on the lines below it, why.
    ASSERT_EQ(rig.sink.boxesSeen().size(), 1u);
    EXPECT_EQ(rig.sink.boxesSeen()[0].substr(0, rig.sink.boxesSeen()[0].find('\n')),
              "Port open error!");
    EXPECT_EQ(rig.core->connection.statusMessage(), "device 연결 실패");
}

TEST(Connection, BridgeVanishingMidPollEndsCleanly) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() > 3; }));
    rig.bridge.unplug();
    ASSERT_TRUE(waitFor([&] { return rig.core->connection.linkLostPending(); }));
    EXPECT_FALSE(rig.core->link.port().isOpen()) << "a vanished device is not an open port";
    const auto bar = rig.sink.barSeen();
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(),
                            [](const std::string& s) { return s.rfind("Link lost: ", 0) == 0; }));
    // The tick serves the request by asking for a disconnect, which stops every worker.
    rig.core->tick(std::time(nullptr));
    EXPECT_EQ(rig.core->connection.change(), ConnectionChange::Disconnecting);
    rig.core->connection.waitIdle();
    EXPECT_FALSE(rig.core->link.port().isOpen());
    EXPECT_EQ(rig.core->connection.caption(), ConnectionCaption::Connect);
    for (int s = 0; s < WorkerTable::kSlots; ++s) {
        EXPECT_FALSE(rig.core->workers.running(s)) << s;
    }
}

TEST(Connection, StreamModesDecodeTargetFrames) {
    for (auto [stream, mode] : {std::pair{sim::StreamMode::Uart, ProtocolMode::Uart},
                                std::pair{sim::StreamMode::Keston, ProtocolMode::Keston},
                                std::pair{sim::StreamMode::Orvix, ProtocolMode::Orvix}}) {
        sim::Options o = fast();
        o.stream = stream;
        o.streamRateHz = 100;
        Rig rig(o, mode);
        ASSERT_TRUE(rig.connect()) << static_cast<int>(mode);
        ASSERT_TRUE(waitFor([&] { return rig.core->poll.lastDecoded().sequence >= 3; }))
            << static_cast<int>(mode);
        const DecodedBlock b = rig.core->poll.lastDecoded();
        EXPECT_EQ(b.latestText.front(), '$');
        EXPECT_EQ(b.byteCount, mode == ProtocolMode::Uart ? 32 : 64);
        // Supply commands are not sent in the binary stream modes.
        if (mode != ProtocolMode::Uart) {
            EXPECT_TRUE(rig.commandsLike("$set_status,0006").empty());
        }
    }
}

TEST(Connection, RecordingWritesEveryReplyLine) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    std::string error;
    ASSERT_TRUE(rig.core->startRecording(rig.home.path() / "rec", &error)) << error;
    const std::string path = rig.core->recorder.path();
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() > 10; }));
    rig.core->connection.ToggleConnection();
    EXPECT_FALSE(rig.core->recorder.recording());
    EXPECT_EQ(rig.core->connection.statusMessage(), "saved : " + path);
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.front(), '$');
        ASSERT_EQ(line.substr(line.size() - 4), "#OK\t");
        ++lines;
    }
    EXPECT_GT(lines, 5);
}

// A disconnect asked for while the connect worker waits for each of its replies in turn: the
// worker stops before its next command, never takes its success path, and the disconnect that
// follows leaves the target unpowered with nothing running.
TEST(Connection, DisconnectDuringConnectLeavesTargetOffWhicheverReplyIsSlow) {
    const char* slowReplies[] = {"$set_status,0006", "$SD", "$set_status,0007", "$ZQ50"};
    for (const char* slow : slowReplies) {
        SCOPED_TRACE(slow);
        sim::Options o = fast();
        o.faults.delayMs = 1500;
        o.faults.delayOn = slow;
        Rig rig(o);
        std::atomic<int> successes{0};
        ConnectionObserver obs;
        obs.connectFinished = [&](bool ok) { successes += ok ? 1 : 0; };
        rig.core->connection.setObserver(obs);

        ASSERT_TRUE(rig.core->connection.requestToggle());
        ASSERT_TRUE(waitFor([&] { return !rig.commandsLike(slow).empty(); }));
        ASSERT_TRUE(rig.core->connection.requestToggle()) << "a disconnect may end a connect";
        rig.core->connection.waitIdle();

        // Everything written has reached the bridge once the last supply command there is off.
        ASSERT_TRUE(waitFor([&] {
            const auto supply = rig.supplyCommands();
            return !supply.empty() && supply.back() == "$set_status,0006#OK";
        }));
        EXPECT_FALSE(rig.core->connection.linkConnected());
        EXPECT_FALSE(rig.core->link.port().isOpen());
        EXPECT_EQ(rig.core->connection.caption(), ConnectionCaption::Connect);
        EXPECT_EQ(successes.load(), 0);
        EXPECT_NE(rig.core->connection.statusMessage(), "device 연결 성공");
        EXPECT_TRUE(rig.sink.boxesSeen().empty()) << "a stopped connect shows no error";
        for (int s = 0; s < WorkerTable::kSlots; ++s) {
            EXPECT_FALSE(rig.core->workers.running(s)) << s;
        }
        EXPECT_TRUE(rig.commandsLike("$ZQ50").size() <= 1u) << "no polling after the stop";
    }
}

TEST(Connection, SecondToggleIsRefusedWhileADisconnectRuns) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.core->connection.requestToggle());
    EXPECT_EQ(rig.core->connection.change(), ConnectionChange::Disconnecting);
    EXPECT_FALSE(rig.core->connection.requestToggle());
    EXPECT_FALSE(rig.core->toggleConnection());
    rig.core->connection.waitIdle();
    EXPECT_FALSE(rig.core->link.port().isOpen());
    EXPECT_EQ(rig.core->connection.change(), ConnectionChange::None);
}

// A tool worker that wants the port waits for a disconnect under way, and that disconnect stops
// the worker's slot: the wait must end with the stop instead of holding the disconnect forever.
TEST(Connection, SlotWorkerWaitingToOpenThePortEndsWithItsSlot) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    std::atomic<int> opened{-1};
    rig.core->workers.start(kSlotConsoleSend, [&](std::stop_token st) {
        while (!st.stop_requested() &&
               rig.core->connection.change() != ConnectionChange::Disconnecting) {
            std::this_thread::yield();
        }
        opened = rig.core->connection.OpenBridgePort() ? 1 : 0;
    });
    ASSERT_TRUE(rig.core->connection.requestToggle());
    EXPECT_TRUE(
        waitFor([&] { return rig.core->connection.change() == ConnectionChange::None; }, 10000ms));
    EXPECT_EQ(opened.load(), 0);
    EXPECT_FALSE(rig.core->link.port().isOpen());
}

// A tool that takes the port over asks for the disconnect and starts its worker at once: the
// disconnect stops the workers that ran when it was asked for, and leaves the new one to open
// the port once it is done.
TEST(Connection, DisconnectLeavesAWorkerStartedAfterItWasAskedFor) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    std::atomic<bool> olderStopped{false};
    rig.core->workers.start(kSlotRegisterRead, [&](std::stop_token st) {
        while (!st.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        olderStopped = true;
    });
    ASSERT_TRUE(rig.core->endConnectionForTool());
    std::atomic<int> opened{-1};
    rig.core->workers.start(kSlotIspRead, [&](std::stop_token) {
        opened = rig.core->connection.OpenBridgePort() ? 1 : 0;
    });
    EXPECT_TRUE(waitFor([&] { return opened.load() != -1; }, 10000ms));
    EXPECT_EQ(opened.load(), 1);
    EXPECT_TRUE(olderStopped.load());
    EXPECT_EQ(rig.core->connection.change(), ConnectionChange::None);
    EXPECT_FALSE(rig.core->connection.linkConnected());
    EXPECT_TRUE(rig.core->link.port().isOpen());
    rig.core->link.port().Close();
}

// A one-shot command belongs to the connection it was queued under. One queued while none runs
// is withdrawn by the next connect instead of reaching whichever chip that connect finds; one
// the running connection did not send is withdrawn when it ends. The ticket says which it was.
TEST(Connection, APendingCommandIsSentOnlyByTheConnectionItWasQueuedUnder) {
    Rig rig(fast());
    const std::string erase = cmdRegisterWrite10(0xC8, 0x35, 0x81);
    const PendingTicket before = rig.core->connection.QueuePendingCommand(erase);
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() >= 3; }));
    EXPECT_EQ(before->state.load(), PendingCommand::State::Withdrawn);
    EXPECT_TRUE(rig.core->poll.WithdrawPendingCommand(before));
    EXPECT_TRUE(rig.commandsLike("$ZQ10wbit").empty());
    EXPECT_NE(rig.bridge.target().peek(0x35), 0x81);

    const std::string write = cmdRegisterWrite10(0xC8, 0x20, 0x5A);
    const PendingTicket during = rig.core->connection.QueuePendingCommand(write);
    ASSERT_TRUE(waitFor([&] { return during->state.load() == PendingCommand::State::Sent; }));
    EXPECT_FALSE(rig.core->poll.WithdrawPendingCommand(during)) << "it went to the link";
    ASSERT_TRUE(waitFor([&] { return rig.commandsLike("$ZQ10wbit").size() == 1; }));

    // "Read" off: nothing polls, so the command waits; the disconnect takes it back.
    rig.core->controls.readEnabled = false;
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.idle[0].load(); }));
    const PendingTicket unsent = rig.core->connection.QueuePendingCommand(erase);
    rig.core->connection.ToggleConnection();
    EXPECT_EQ(unsent->state.load(), PendingCommand::State::Withdrawn);
    EXPECT_TRUE(rig.core->poll.pendingCommand().empty());
    rig.core->controls.readEnabled = true;
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() >= 3; }));
    EXPECT_EQ(rig.commandsLike("$ZQ10wbit").size(), 1u);
    EXPECT_NE(rig.bridge.target().peek(0x35), 0x81);
}

// "Config Erase" asked for without a port: nobody sends the erase within its wait, so it is
// taken back and reported as not sent, and the chip connected next keeps its configuration.
TEST(Connection, AConfigEraseWithoutAPortNeverErasesTheChipConnectedNext) {
    Rig rig(fast());
    rig.core->controls.setPortName("");
    gen::PollLoopTargetLink link(rig.core->link, rig.core->poll);
    LinkIspPort port(rig.core->link, "", "KV2");
    gen::ConfigFlowTiming quick;
    quick.settle = 0ms;
    quick.eraseCheckStep = 1ms;
    const gen::ConfigEraseOutcome r = gen::runConfigErase(
        link, port,
        gen::eraseSettingsFor(rig.core->settings, rig.core->controls, ProtocolMode::Bit10), {}, {},
        quick);
    EXPECT_FALSE(r.openedPort);
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(rig.core->poll.pendingCommand().empty());

    rig.core->controls.setPortName(rig.bridge.ttyPath());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() >= 3; }));
    EXPECT_TRUE(rig.commandsLike("$ZQ10wbit").empty());
    EXPECT_NE(rig.bridge.target().peek(0x35), 0x81);
}

// "Link lost" asks the tick for a disconnect. Whoever ends or replaces that port first takes
// the request with it: afterwards the tick starts nothing.
TEST(Connection, LinkLostRequestEndsWithThePortItWasAbout) {
    enum class After { UserDisconnects, ToolClosesPort, ToolOpensAnotherPort };
    for (const After after :
         {After::UserDisconnects, After::ToolClosesPort, After::ToolOpensAnotherPort}) {
        SCOPED_TRACE(static_cast<int>(after));
        Rig rig(fast());
        sim::VirtualBridge other(fast());
        std::string error;
        ASSERT_TRUE(other.start(&error)) << error;
        if (after == After::UserDisconnects) {
            ASSERT_TRUE(rig.connect());
        } else {
            ASSERT_TRUE(rig.core->connection.OpenBridgePort()); // as a flash tool does
        }
        rig.bridge.unplug();
        ASSERT_TRUE(waitFor([&] { return rig.core->connection.linkLostPending(); }));

        switch (after) {
        case After::UserDisconnects:
            ASSERT_TRUE(rig.core->toggleConnection());
            rig.core->connection.waitIdle();
            break;
        case After::ToolClosesPort:
            rig.core->link.port().Close();
            break;
        case After::ToolOpensAnotherPort:
            ASSERT_TRUE(rig.core->link.port().Open(other.ttyPath(), 250000));
            break;
        }
        rig.core->tick(std::time(nullptr));
        EXPECT_EQ(rig.core->connection.change(), ConnectionChange::None);
        EXPECT_FALSE(rig.core->connection.linkConnected());
        EXPECT_EQ(rig.core->link.port().isOpen(), after == After::ToolOpensAnotherPort);
        rig.core->link.port().Close();
    }
}

// A bridge that stops taking bytes: the write has no time-out at this rate, yet a disconnect
// ends in bounded time and so does the sender stuck in the write.
TEST(Connection, DisconnectEndsAWriteTheBridgeNeverDrains) {
    test::TempHome home;
    test::RecordingSink sink;
    sim::Pty pty; // nobody ever reads its master
    std::string error;
    ASSERT_TRUE(pty.open(115200, &error)) << error;
    AppCore core(sink);
    core.controls.setPortName(pty.slavePath());
    core.controls.setDeviceName("KV5");
    ASSERT_TRUE(core.connection.OpenBridgePort());
    EXPECT_EQ(core.link.port().writeTimeoutMultiplier(), 0u);

    std::atomic<bool> stuckDone{false};
    std::thread stuck([&] {
        // Far more than the terminal buffers; the sender holds the link while it waits.
        const std::string block(256, 'x');
        while (core.link.port().isOpen()) {
            core.link.SendCommand(block, 0, 0, 0);
        }
        stuckDone = true;
    });
    ASSERT_TRUE(waitFor([&] {
        bool turn = true;
        core.link.SendCommandWithin(10ms, "$probe#OK", 0, 0, 0, &turn);
        return !turn;
    }));
    ASSERT_TRUE(core.connection.requestDisconnect());
    EXPECT_TRUE(
        waitFor([&] { return core.connection.change() == ConnectionChange::None; }, 10000ms));
    EXPECT_FALSE(core.link.port().isOpen());
    EXPECT_TRUE(waitFor([&] { return stuckDone.load(); }));
    stuck.join();
}

} // namespace orvix
