// Connect, poll and disconnect exactly as the Connect button does, against the virtual bridge.
#include "core/app/AppCore.h"
#include "core/link/BridgeCommands.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace orvix {
namespace {

using namespace std::chrono_literals;

template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return pred();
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
        core->connection.waitConnectFinished();
        return core->connection.linkConnected();
    }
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
    EXPECT_EQ(rig.sink.boxesSeen(), std::vector<std::string>{"Port open error!"});
    EXPECT_EQ(rig.core->connection.statusMessage(), "device 연결 실패");
}

TEST(Connection, BridgeVanishingMidPollEndsCleanly) {
    Rig rig(fast());
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(waitFor([&] { return rig.core->poll.totalPolls() > 3; }));
    rig.bridge.unplug();
    ASSERT_TRUE(waitFor([&] { return rig.core->connection.toggleRequested.load(); }));
    const auto bar = rig.sink.barSeen();
    EXPECT_TRUE(std::any_of(bar.begin(), bar.end(),
                            [](const std::string& s) { return s.rfind("Link lost: ", 0) == 0; }));
    // The tick serves the request: a disconnect that returns promptly and stops every worker.
    const auto t0 = std::chrono::steady_clock::now();
    rig.core->tick(std::time(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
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

} // namespace orvix
