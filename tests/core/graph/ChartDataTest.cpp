#include "core/graph/MLineChartData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvix::graph {
namespace {

Sample sampleOf(uint32_t ch0, uint32_t ch1 = 0) {
    Sample s{};
    s[0] = ch0;
    s[1] = ch1;
    return s;
}

struct RangeCase {
    const char* name;
    std::vector<uint32_t> values; // channel 0, one sample each
    uint32_t yGap;
    int32_t offset;
    bool visible;
    uint32_t yMin, yMax;
};

TEST(MLineChartDataAutoRange, FollowsVisibleValues) {
    const RangeCase cases[] = {
        {"two values", {123, 187}, 300, 0, true, 120, 190},
        {"threshold offset", {123, 187}, 100, 300, true, 120, 520},
        {"max on a multiple of ten rises", {150, 180}, 300, 0, true, 150, 190},
        {"nothing visible", {123, 187}, 300, 0, false, 0, 430},
        {"all outside the value window", {70000}, 300, 0, true, 0, 430},
    };
    for (const auto& c : cases) {
        MLineChartData d;
        d.visible[0] = c.visible ? 1 : 0;
        d.yGap = c.yGap;
        d.thresholdOffset = c.offset;
        d.limit = 100;
        for (uint32_t v : c.values) {
            d.AddItem(sampleOf(v));
        }
        d.Trim();
        d.AutoRange();
        EXPECT_EQ(d.yMin, c.yMin) << c.name;
        EXPECT_EQ(d.yMax, c.yMax) << c.name;
    }
}

TEST(MLineChartDataAutoRange, EmptyBufferKeepsRange) {
    MLineChartData d;
    d.visible[0] = 1;
    d.yMin = 17;
    d.yMax = 400;
    d.AutoRange();
    EXPECT_EQ(d.yMin, 17u);
    EXPECT_EQ(d.yMax, 400u);
    // xMax 0 shows no sample either.
    d.AddItem(sampleOf(5000));
    d.xMax = 0;
    d.Trim();
    d.AutoRange();
    EXPECT_EQ(d.yMax, 400u);
}

TEST(MLineChartDataAutoRange, OnlySamplesFromXminToXmax) {
    MLineChartData d;
    d.visible[0] = 1;
    for (uint32_t v : {5000u, 100u, 150u, 9000u}) {
        d.AddItem(sampleOf(v));
    }
    d.xMin = 1;
    d.xMax = 3;
    d.Trim();
    d.AutoRange();
    EXPECT_EQ(d.yMin, 100u);
    EXPECT_EQ(d.yMax, 160u);
}

TEST(MLineChartData, SetYRangeSwapsToZeroWhenInverted) {
    MLineChartData d;
    d.SetYRange(500, 100);
    EXPECT_EQ(d.yMin, 0u);
    EXPECT_EQ(d.yMax, 100u);
    d.SetYRange(100, 500);
    EXPECT_EQ(d.yMin, 100u);
    EXPECT_EQ(d.yMax, 500u);
}

TEST(MLineChartData, TrimKeepsNewestLimitSamples) {
    MLineChartData d;
    for (uint32_t i = 0; i < 50; ++i) {
        d.AddItem(sampleOf(i));
    }
    EXPECT_EQ(d.GetCount(), 50u);
    d.limit = 20;
    d.Trim();
    ASSERT_EQ(d.GetCount(), 20u);
    EXPECT_EQ(d.GetValue(0, 0), 30u);
    EXPECT_EQ(d.GetValue(19, 0), 49u);
    EXPECT_EQ(d.GetValue(20, 0), 0u) << "beyond the count reads 0";
    EXPECT_EQ(d.GetValue(0, 32), 0u) << "beyond the channels reads 0";

    d.holdTrim = true;
    d.limit = 5;
    d.Trim();
    EXPECT_EQ(d.GetCount(), 20u) << "held while a replay loads";
}

// Polled for hours at its limit, a chart's buffer takes no more room than it did as the limit
// was reached (what filling it took: at most twice the limit).
TEST(MLineChartData, MemoryLevelsOffAtTheLimit) {
    MLineChartData d;
    d.limit = 1000;
    std::size_t atLimit = 0;
    for (uint32_t i = 0; i < 30000; ++i) {
        d.AddItem(sampleOf(i));
        if (i % 3 == 2) {
            d.Trim(); // a paint every third poll
        }
        if (i == 1500) {
            atLimit = d.drawn().capacity();
        }
    }
    d.Trim();
    EXPECT_EQ(d.drawn().size(), 1000u);
    EXPECT_EQ(d.drawn()[999][0], 29999u);
    EXPECT_EQ(d.drawn().capacity(), atLimit);
    EXPECT_LE(d.drawn().capacity(), 2000u);
}

// Nothing may depend on a draw pass to keep memory bounded: a hidden chart at 100 samples a second
// would otherwise grow until the next paint, and an export would write all of it.
TEST(MLineChartData, LimitHoldsWithoutADrawPass) {
    const struct {
        const char* name;
        uint32_t trimmedFirst; // samples moved into the drawn buffer before the rest arrive
        uint32_t total;
        int32_t limit;
    } cases[] = {
        {"never drawn", 0, 5000, 100},
        {"drawn once, then hidden", 50, 5000, 100},
        {"drawn buffer alone exceeds the limit", 300, 310, 100},
        {"under the limit", 0, 40, 100},
    };
    for (const auto& c : cases) {
        MLineChartData d;
        d.limit = 1000000;
        for (uint32_t i = 0; i < c.trimmedFirst; ++i) {
            d.AddItem(sampleOf(i));
        }
        d.Trim();
        d.limit = c.limit;
        for (uint32_t i = c.trimmedFirst; i < c.total; ++i) {
            d.AddItem(sampleOf(i));
            ASSERT_LE(d.storedSamples(), c.trimmedFirst + static_cast<std::size_t>(c.limit))
                << c.name << " at " << i;
        }
        const uint32_t kept = std::min<uint32_t>(c.total, static_cast<uint32_t>(c.limit));
        const uint32_t oldest = c.total - kept;
        EXPECT_EQ(d.GetCount(), kept) << c.name;
        EXPECT_EQ(d.GetValue(0, 0), oldest) << c.name;
        EXPECT_EQ(d.GetValue(kept - 1, 0), c.total - 1) << c.name;
        const auto snap = d.Snapshot();
        ASSERT_EQ(snap.size(), kept) << c.name << ": an export writes at most the limit";
        EXPECT_EQ(snap.front()[0], oldest) << c.name;
        EXPECT_EQ(snap.back()[0], c.total - 1) << c.name;
        d.Trim();
        ASSERT_EQ(d.drawn().size(), kept) << c.name;
        EXPECT_EQ(d.drawn()[0][0], oldest) << c.name;
        EXPECT_EQ(d.storedSamples(), kept) << c.name;
    }
}

// A lowered limit counts for every reader at once, not only after the next pass.
TEST(MLineChartData, LoweredLimitCountsBeforeTheNextPass) {
    MLineChartData d;
    for (uint32_t i = 0; i < 30; ++i) {
        d.AddItem(sampleOf(i));
    }
    d.Trim();
    for (uint32_t i = 30; i < 50; ++i) {
        d.AddItem(sampleOf(i));
    }
    d.limit = 25;
    EXPECT_EQ(d.GetCount(), 25u);
    EXPECT_EQ(d.GetValue(0, 0), 25u);
    ASSERT_EQ(d.Snapshot().size(), 25u);
    EXPECT_EQ(d.Snapshot().front()[0], 25u);
    d.limit = 10; // the drawn part no longer counts at all
    EXPECT_EQ(d.GetValue(0, 0), 40u);
    d.Trim();
    EXPECT_EQ(d.drawn().size(), 10u);
}

// A clear discards what is held at once for every reader and empties the drawn buffer at the
// next pass; samples appended after it are kept, even if no pass comes for a while.
TEST(MLineChartData, ClearDiscardsWhatWasHeld) {
    MLineChartData d;
    d.AddItem(sampleOf(1));
    d.Trim();
    d.AddItem(sampleOf(2));
    d.RequestClear();
    EXPECT_TRUE(d.clearPending());
    EXPECT_EQ(d.GetCount(), 0u);
    EXPECT_EQ(d.drawn().size(), 1u) << "the drawn buffer changes only in a pass";
    d.AddItem(sampleOf(3));
    EXPECT_EQ(d.GetCount(), 1u);
    EXPECT_EQ(d.GetValue(0, 0), 3u);
    ASSERT_EQ(d.Snapshot().size(), 1u);
    d.Trim();
    EXPECT_FALSE(d.clearPending());
    ASSERT_EQ(d.drawn().size(), 1u);
    EXPECT_EQ(d.drawn()[0][0], 3u);
}

TEST(MLineChartData, PendingSamplesAreReadableBeforeTrim) {
    MLineChartData d;
    d.AddItem(sampleOf(7, 8));
    d.Trim();
    d.AddItem(sampleOf(9, 10));
    EXPECT_EQ(d.GetCount(), 2u);
    EXPECT_EQ(d.GetValue(1, 1), 10u);
    const auto snap = d.Snapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0][0], 7u);
    EXPECT_EQ(snap[1][0], 9u);
    EXPECT_EQ(d.drawn().size(), 1u) << "the drawn buffer changes only in Trim";
}

// A worker appends while the UI thread trims and draws: no sample is lost or duplicated and
// the drawn buffer is always in order.
TEST(MLineChartData, ConcurrentAppendsLoseNothing) {
    MLineChartData d;
    d.limit = 1 << 30;
    constexpr uint32_t kSamples = 50000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (uint32_t i = 0; i < kSamples; ++i) {
            d.AddItem(sampleOf(i, i));
        }
        done = true;
    });
    while (!done) {
        d.Trim();
        const auto& items = d.drawn();
        for (std::size_t i = 1; i < items.size(); i += 997) {
            ASSERT_EQ(items[i][0], items[i - 1][0] + 1);
        }
    }
    worker.join();
    d.Trim();
    ASSERT_EQ(d.drawn().size(), kSamples);
    for (uint32_t i = 0; i < kSamples; ++i) {
        ASSERT_EQ(d.drawn()[i][1], i);
    }
}

} // namespace
} // namespace orvix::graph
