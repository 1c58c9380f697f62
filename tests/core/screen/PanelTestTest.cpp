#include "core/screen/PanelTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvix::screen {
namespace {

using namespace std::chrono_literals;

struct Patch {
    int column, row;
    uint32_t peak;
};
// One counter value, then 19 x 11 values of `base`, each patch adding its peak at its centre and
// half of it on the eight nodes around.
std::string frameWith(uint32_t base, const std::vector<Patch>& patches) {
    std::string s = "0000";
    char buf[8];
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 19; ++c) {
            uint32_t v = base;
            for (const Patch& p : patches) {
                if (std::abs(r - p.row) <= 1 && std::abs(c - p.column) <= 1) {
                    v += (r == p.row && c == p.column) ? p.peak : p.peak / 2;
                }
            }
            std::snprintf(buf, sizeof buf, "%04X", v);
            s += buf;
        }
    }
    return s + "#OK";
}
// The same with one patch at (9, 5).
std::string frame(uint32_t base, uint32_t peak) {
    return frameWith(base, {{9, 5, peak}});
}

// Plays the poll worker: hands a frame over and waits until the test has taken it.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override { makeTest(50ms); }
    // A test of `setting` whose outputs are collected.
    void makeTest(std::chrono::milliseconds baselineDelay) {
        PanelTestHooks hooks;
        hooks.output = [this](const PanelOutput& o) {
            std::lock_guard lock(m);
            outputs.push_back(o);
            cv.notify_all();
        };
        test = std::make_unique<PanelTest>(setting, std::move(hooks));
        test->setBaselineDelay(baselineDelay);
    }
    void TearDown() override { test.reset(); }

    bool hand(const std::string& text) {
        test->handFrame(text);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (test->busy()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Hands frames until `n` outputs exist.
    bool runUntil(size_t n, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(m);
                if (outputs.size() >= n) {
                    return true;
                }
            }
            if (!hand(text)) {
                return false;
            }
            std::unique_lock lock(m);
            cv.wait_for(lock, 20ms, [&] { return outputs.size() >= n; });
        }
        return false;
    }
    PanelOutput last() {
        std::lock_guard lock(m);
        return outputs.back();
    }

    VexaSetting setting;
    std::unique_ptr<PanelTest> test;
    std::mutex m;
    std::condition_variable cv;
    std::vector<PanelOutput> outputs;
};

TEST_F(PanelFixture, BaselineThenTrackedPointsAsTextAndScreenDrawBytes) {
    test->start();
    ASSERT_TRUE(runUntil(1, frame(1000, 0)));
    EXPECT_EQ(last().text, "(00 : 65535,65535 ) ");
    ASSERT_TRUE(runUntil(3, frame(1000, 900)));
    const PanelOutput o = last();
    ASSERT_EQ(o.trackedCount, 1);
    EXPECT_EQ(o.text.substr(0, 6), "(00 : ");
    // The patch centre is column 9: x = 10 * 842 / 19 - 42 = 401 for a symmetric touch.
    EXPECT_EQ(o.tracked[0].x, 401u);
    ASSERT_EQ(o.screenDrawBytes.size(), 41u);
    EXPECT_EQ(o.screenDrawBytes[0], 1);
    EXPECT_EQ(o.screenDrawBytes[1] * 256 + o.screenDrawBytes[2], 401);
    EXPECT_EQ(o.screenDrawBytes[5], 0xFF); // point 2 is no point
    test->stop();
    EXPECT_FALSE(test->busy());
}

TEST_F(PanelFixture, InitialWhileTouchingTakesTheTouchedFrameAsBaseline) {
    test->start();
    ASSERT_TRUE(runUntil(1, frame(1000, 0)));
    ASSERT_TRUE(runUntil(2, frame(1000, 900)));
    EXPECT_EQ(last().trackedCount, 1);
    test->initial();
    // The touched frame becomes the baseline, so the same touch shows no point any more.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    size_t seen = outputs.size();
    bool released = false;
    while (!released && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(runUntil(seen + 1, frame(1000, 900)));
        seen = outputs.size();
        released = last().trackedCount == 0;
    }
    ASSERT_TRUE(released);
    ASSERT_TRUE(runUntil(seen + 3, frame(1000, 900)));
    EXPECT_EQ(last().trackedCount, 0);
}

TEST_F(PanelFixture, ClosedPortIdlesAndRestarts) {
    std::atomic<bool> open{false};
    PanelTestHooks hooks;
    hooks.portOpen = [&] { return open.load(); };
    hooks.output = [this](const PanelOutput& o) {
        std::lock_guard lock(m);
        outputs.push_back(o);
        cv.notify_all();
    };
    test = std::make_unique<PanelTest>(setting, std::move(hooks));
    test->setBaselineDelay(10ms);
    test->start();
    test->handFrame(frame(1000, 0));
    // The closed port lets go of a handed frame at once: the poll worker never hangs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (test->busy() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(test->busy());
    EXPECT_EQ(test->state(), 1);
    open = true;
    ASSERT_TRUE(runUntil(1, frame(1000, 0)));
}

TEST_F(PanelFixture, BrokenFramesAreCountedAndNeverHandedOver) {
    test->start();
    const std::string whole = frame(1000, 0);
    const std::string broken[] = {
        whole.substr(0, whole.size() / 2) + "#OK", // short: its nodes would read 0
        whole.substr(0, 40) + "zz" + whole.substr(42),
        "",
    };
    for (const std::string& b : broken) {
        EXPECT_FALSE(test->handFrame(b)) << b.substr(0, 50);
        EXPECT_FALSE(test->busy()); // the poll worker does not wait for a dropped frame
    }
    EXPECT_EQ(test->droppedFrames(), 3u);
    ASSERT_TRUE(runUntil(1, whole));
    ASSERT_TRUE(runUntil(5, whole));
    EXPECT_EQ(last().trackedCount, 0);
    EXPECT_EQ(last().droppedFrames, 3u);
}

TEST_F(PanelFixture, ChangedSettingsResetTheThresholdsAndDropPointsAboveMaxPoint) {
    setting.maxPoint = 3;
    makeTest(10ms);
    test->start();
    ASSERT_TRUE(runUntil(1, frame(1000, 0)));
    const std::string two = frameWith(1000, {{4, 5, 900}, {14, 5, 800}});
    // The first touched frame tracks the strongest; the second one joins on the next frame.
    ASSERT_TRUE(runUntil(4, two));
    ASSERT_EQ(last().trackedCount, 2);
    EXPECT_GT(last().dynamicThreshold, 100u);

    VexaSetting lower = setting;
    lower.maxPoint = 1;
    lower.threshold = 150;
    test->applySetting(lower);
    const size_t seen = outputs.size();
    ASSERT_TRUE(runUntil(seen + 1, two));
    const PanelOutput o = last();
    EXPECT_EQ(o.staticThreshold, 150u);
    for (size_t a = 1; a < kMaxPoints; ++a) {
        EXPECT_FALSE(o.tracked[a].valid()) << a;
    }
    EXPECT_EQ(o.trackedCount, 1);
}

TEST(PanelHistory, RecordsTheReleaseOnceAndKeepsLength) {
    PointHistory h;
    PointTable none{};
    PointTable one{};
    one[0] = {10, 20};
    h.add(none, 3);
    EXPECT_TRUE(h.frames().empty());
    h.add(one, 3);
    h.add(none, 3); // the release
    h.add(none, 3);
    ASSERT_EQ(h.frames().size(), 2u);
    EXPECT_FALSE(h.frames().back()[0].valid());
    for (int i = 0; i < 5; ++i) {
        h.add(one, 3);
    }
    EXPECT_EQ(h.frames().size(), 3u);
}

TEST(PanelRender, CellColourAndScreenPosition) {
    struct Case {
        uint32_t value, cut, threshold;
        graph::Argb colour;
    };
    const Case cases[] = {
        {5, 0, 100, graph::rgb(0, 0, 0)},        // q 0: no signal, black
        {30, 0, 100, graph::rgb(255, 195, 195)}, // q 3: h = 255 - 60
        {500, 0, 100, graph::rgb(255, 0, 0)},    // q 50: h below 0 -> 0
        {30, 40, 100, graph::rgb(0, 0, 0)},      // under its cut: no signal
        {3, 0, 5, graph::rgb(255, 195, 195)},    // Threshod below 10: step 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CellColour(c.value, c.cut, c.threshold), c.colour) << c.value;
    }
    EXPECT_EQ(PointOnScreen({401, 201}, 42, 36), (std::pair<int, int>{406, 194}));
}

} // namespace
} // namespace orvix::screen
