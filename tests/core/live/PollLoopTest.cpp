// The poll loop's hand-over against the virtual bridge: the decoder and the feeder run once a
// frame over every block polled since, so nothing may be lost, reordered or left waiting.
#include "core/app/AppCore.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {
namespace {

using namespace std::chrono_literals;

struct Seen;

struct LiveRig {
    LiveRig() : bridge(options()) {
        std::string error;
        EXPECT_TRUE(bridge.start(&error)) << error;
        core = std::make_unique<AppCore>(sink);
        core->controls.setPortName(bridge.ttyPath());
        core->controls.setDeviceName(bridge.options().device);
    }
    ~LiveRig() {
        core->shutdown();
        core.reset();
    }
    // Connects with the decoder running once every `frame`, reporting to `seen`.
    bool connectWatched(std::chrono::milliseconds frame, Seen& seen);
    static sim::Options options() {
        sim::Options o;
        o.wireDelay = false;
        return o;
    }

    test::TempHome home;
    test::RecordingSink sink;
    sim::VirtualBridge bridge;
    std::unique_ptr<AppCore> core;
};

// What reached the observer and the graphs, in arrival order.
struct Seen {
    std::mutex m;
    std::vector<std::string> blocks;
    std::vector<GraphValues> decodedGraphs;
    std::vector<GraphValues> fedGraphs;

    void watch(PollLoop& poll) {
        poll.setBlockObserver([this](const DecodedBlock& b) {
            std::lock_guard lock(m);
            blocks.push_back(b.latestText);
            decodedGraphs.push_back(b.graph);
        });
        poll.setGraphSink([this](const GraphValues& v) {
            std::lock_guard lock(m);
            fedGraphs.push_back(v);
        });
    }
    size_t blockCount() {
        std::lock_guard lock(m);
        return blocks.size();
    }
};

bool LiveRig::connectWatched(std::chrono::milliseconds frame, Seen& seen) {
    core->poll.setFramePeriod(frame);
    seen.watch(core->poll);
    core->connection.ToggleConnection();
    return core->connection.linkConnected();
}

std::vector<std::string> recordedReplies(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\t') {
            line.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST(PollLoop, EveryBlockPolledBetweenFramesReachesGraphsAndRecorderInOrder) {
    LiveRig rig;
    Seen seen;
    // Long frames: each batch holds many polls.
    ASSERT_TRUE(rig.connectWatched(150ms, seen));
    std::string error;
    ASSERT_TRUE(rig.core->startRecording(rig.home.path() / "rec", &error)) << error;
    const std::string path = rig.core->recorder.path();
    ASSERT_TRUE(test::waitUntil([&] { return recordedReplies(path).size() > 40; }));

    // "Read" off: polling pauses, and what was polled before still reaches every stage.
    rig.core->controls.readEnabled = false;
    ASSERT_TRUE(test::waitUntil([&] {
        return rig.core->poll.idle[0] && rig.core->poll.idle[1] && rig.core->poll.idle[2];
    }));
    rig.core->stopRecording();
    const std::vector<std::string> recorded = recordedReplies(path);
    // Every poll made is decoded once and fed once.
    const uint64_t polls = rig.core->poll.totalPolls();
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(seen.m);
        return seen.blocks.size() == polls && seen.fedGraphs.size() == polls;
    })) << polls
        << " polls, " << seen.blockCount() << " blocks decoded";

    std::lock_guard lock(seen.m);
    // From the recording's start on, the decoder saw exactly the recorded replies, and the
    // graphs got every decoded set, in the same order.
    ASSERT_GE(seen.blocks.size(), recorded.size());
    const std::vector<std::string> decodedSinceRecording(seen.blocks.end() - recorded.size(),
                                                         seen.blocks.end());
    EXPECT_EQ(decodedSinceRecording, recorded);
    EXPECT_EQ(seen.fedGraphs, seen.decodedGraphs);
}

TEST(PollLoop, StopEndsEverySlotWhileTheDecoderSleepsOutAFrame) {
    LiveRig rig;
    Seen seen;
    // The decoder takes the first block and then rests for a minute: the queue fills and the
    // poll worker waits for room.
    ASSERT_TRUE(rig.connectWatched(60s, seen));
    ASSERT_TRUE(test::waitUntil(
        [&] { return rig.core->poll.totalPolls() >= PollLoop::kMaxQueued + 2; }, 10s));
    EXPECT_LE(seen.blockCount(), 2u) << "the decoder ran more than once in its frame";

    auto stopped = std::async(std::launch::async, [&] { rig.core->poll.stopWorkers(); });
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    for (int slot : {kSlotGraphFeeder, kSlotDisplayDecoder, kSlotPollWorker}) {
        EXPECT_FALSE(rig.core->workers.running(slot)) << slot;
    }
}

} // namespace orvix
