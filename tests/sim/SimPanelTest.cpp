// The chip's panel mode: the frame layout of a poll reply, the scripted fingers and their true
// positions, and the truth file.
#include "core/screen/PanelTracker.h"
#include "sim/Bridge.h"
#include "sim/Target.h"
#include "sim/panel/TruthLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace orvix::sim {
namespace {

// Checks the simulated panel from three sides: the size and counter of a poll reply, the agreement
// between scripted fingers and what a tracker finds in the frames, and the file that stores true
// positions. Replies go through a Target and a Bridge in the first test, while the finger tests
// ask PanelModel directly, using a time in milliseconds and a fixed seed. The truth file is
// written by TruthLog by scan number and read back by time.
PanelOptions panel(PanelSensing sensing, int x, int y) {
    PanelOptions o;
    o.enabled = true;
    o.sensing = sensing;
    o.x = x;
    o.y = y;
    return o;
}

TEST(SimPanel, PollReplyCarriesOneFrameAfterTheCounter) {
    struct Case {
        PanelSensing sensing;
        int x, y;
        size_t values; // after the counter
    };
    // Mutual sensing sends one value for each crossing, 19 x 11 = 209. Self sensing sends 31 for
    // the same panel, one more than x + y.
    const Case cases[] = {
        {PanelSensing::Mutual, 19, 11, 209},
        {PanelSensing::Mutual, 24, 15, 360},
        {PanelSensing::Self, 19, 11, 19 + 12},
    };
    for (const Case& c : cases) {
        Target target(kChipModels[0], 3);
        target.applySupplyCode(kSupplyVdd3V);
        target.setPanel(panel(c.sensing, c.x, c.y));
        // The time is cut down to whole scans of 10 ms: 1234 gives scan 123, which is 007B in hex.
        target.setModelTime(1234);
        Bridge bridge(target);
        const std::string reply = *bridge.execute("$ZQ50,20c8,0080,0081,0082,0083#OK");
        // Each word takes four hex digits between '$' and #OK, so 209 values and the counter make
        // 1 + 4 * 210 + 3 = 844 characters.
        ASSERT_EQ(reply.size(), 1 + 4 * (1 + c.values) + 3) << c.x << "x" << c.y;
        EXPECT_EQ(reply.substr(0, 5), "$007B"); // scan 123
        EXPECT_EQ(reply.substr(reply.size() - 3), "#OK");
    }
}

TEST(SimPanel, FingerSignalPeaksUnderTheTrueTouch) {
    PanelOptions o = panel(PanelSensing::Mutual, 19, 11);
    // Without noise, the baseline frame and the touched frame differ only by the finger.
    o.noise = 0;
    PanelModel model(o, 5);
    // Find a moment with one finger down, well after its press.
    uint64_t t = 0;
    std::vector<FingerTruth> truth;
    for (t = 1500; t < 60000; t += 10) {
        truth = model.truth(t);
        // Asking for a touch 100 ms earlier as well skips moments when the finger has only just
        // come down.
        if (truth.size() == 1 && !model.truth(t - 100).empty()) {
            break;
        }
    }
    ASSERT_EQ(truth.size(), 1u);
    screen::VexaSetting s;
    screen::PanelTracker tracker(s);
    o.touches = false;
    PanelModel untouched(o, 5);
    // The untouched frame must be fed first, as the tracker measures the next one against it.
    // substr(1) drops the leading '$'.
    tracker.feed(untouched.replyText(t).substr(1)); // the baseline
    tracker.feed(model.replyText(t).substr(1));
    const auto& det = tracker.detection();
    ASSERT_EQ(det.trackedCount(), 1);
    // A still finger's point lands within half a pitch of where the finger is.
    EXPECT_NEAR(det.tracked()[0].x, truth[0].x, 21);
    // 400 / 11 is a pitch of about 36, and half of that is 18.
    EXPECT_NEAR(det.tracked()[0].y, truth[0].y, 18);
    EXPECT_EQ(model.electrodeCentre(9, true), 10 * 842.0 / 19 - 42);
}

TEST(SimPanel, ScriptIsRepeatableAndUsesUpToTheFingerCount) {
    PanelOptions o = panel(PanelSensing::Mutual, 19, 11);
    o.maxFingers = 3;
    PanelModel a(o, 9);
    PanelModel b(o, 9);
    size_t most = 0;
    for (uint64_t t = 0; t < 60000; t += 50) {
        const auto ta = a.truth(t);
        const auto tb = b.truth(t);
        ASSERT_EQ(ta.size(), tb.size());
        for (size_t i = 0; i < ta.size(); ++i) {
            EXPECT_EQ(ta[i].x, tb[i].x);
            EXPECT_GE(ta[i].x, 0);
            EXPECT_LT(ta[i].x, 800);
            EXPECT_LT(ta[i].y, 400);
        }
        most = std::max(most, ta.size());
    }
    // Equality checks both sides: the script never exceeds the limit of three and does reach it.
    EXPECT_EQ(most, 3u);
    EXPECT_EQ(a.frame(777), b.frame(777));
}

TEST(SimPanel, TruthFileRoundTrips) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("orvix-truth-" + std::to_string(::getpid()) + ".csv");
    {
        // The inner block destroys the log before the file is read back.
        TruthLog log;
        ASSERT_TRUE(log.open(path.string(), nullptr));
        log.record(5, {{0, 10.5, 20.25, true}, {1, 300, 200, true}});
        log.record(5, {{0, 99, 99, true}});   // same scan: ignored
        log.record(6, {{1, 301, 200, true}}); // finger 0 lifted
    }
    std::map<uint64_t, std::vector<FingerTruth>> truth;
    ASSERT_TRUE(readTruth(path.string(), truth, nullptr));
    // Scan 5 comes back under key 50, its time in milliseconds. Two fingers here, the first still
    // at 10.5, show that the repeated record changed nothing.
    ASSERT_EQ(truth[50].size(), 2u);
    EXPECT_DOUBLE_EQ(truth[50][0].x, 10.5);
    ASSERT_EQ(truth[60].size(), 1u);
    // Finger 1 keeps its number although it is now first in the list.
    EXPECT_EQ(truth[60][0].finger, 1);
    std::filesystem::remove(path);
}

} // namespace
} // namespace orvix::sim
