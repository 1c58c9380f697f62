// The vector loops of a draw pass give exactly what the scalar rules give, at the edges of the
// value window and of the unsigned range too.
#include "core/graph/ChartLanes.h"

#include "core/graph/ChartDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace orvix::graph {
namespace {

// Each channel is a case of its own: the expected rows and extremes are worked out again below
// with plain comparisons and rowOf, then held against what the lane calls wrote for that channel.
TEST(ChartLanes, RowsAndExtremesMatchTheScalarRules) {
    struct Window {
        uint32_t low;
        uint32_t high;
    };
    // Both bounds belong to the window. The pair 1000..900 is inverted and holds no value at all,
    // 0..UINT32_MAX leaves none outside, and 2000..2000 holds exactly one.
    const Window windows[] = {{0, 65000}, {1000, 900}, {0, UINT32_MAX}, {2000, 2000}};
    // The values around 0x80000000 would change order if a comparison treated them as signed.
    const uint32_t picks[] = {0,          1,          899,        900,        901,
                              999,        1000,       1001,       1999,       2000,
                              2001,       64999,      65000,      65001,      0x7FFFFFFF,
                              0x80000000, 0x80000001, 0xFFFFFFFE, UINT32_MAX, 123456789};
    // Value 1500 lies on row 250, so 0 falls on the bottom row 480 and 3000 on the top row 20.
    ChartGeometry g;
    g.top = 20;
    g.bottom = 480;
    g.centreY = 250;
    g.mid = 1500;
    g.yScale = 460.0 / 3000;
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << "window " << w.low << ".." << w.high);
        std::vector<Sample> samples(3);
        for (std::size_t c = 0; c < kChannels; ++c) {
            samples[0][c] = picks[c % std::size(picks)];
            // Strides 7 and 11 share no factor with the 20 picks, so the samples pair them
            // differently: channel 0 reads 0, 900 and 999.
            samples[1][c] = picks[(c * 7 + 3) % std::size(picks)];
            samples[2][c] = picks[(c * 11 + 5) % std::size(picks)];
        }
        const LaneRowMap map{
            static_cast<double>(g.centreY), g.mid, g.yScale, g.top, g.bottom, w.low, w.high};
        // One column of a single sample, of two and of all three.
        LaneColumn one;
        LaneColumn two;
        LaneColumn three;
        laneColumn(map, samples.data(), 1, one);
        laneColumn(map, samples.data(), 2, two);
        laneColumn(map, samples.data(), 3, three);
        Sample hide{};
        // An all-ones entry hides its channel, so channel 5 must keep the starting values of lows
        // and highs.
        hide[5] = UINT32_MAX;
        Sample lows;
        lows.fill(UINT32_MAX);
        Sample highs{};
        if (w.low <= w.high) {
            laneWindowExtremes(samples.data(), samples.size(), w.low, w.high, hide, lows, highs);
        }
        for (std::size_t c = 0; c < kChannels; ++c) {
            auto row = [&](uint32_t v) {
                // The upper bound is tested first, which matters in the inverted window: 999 is
                // above 900 and also below 1000, and goes to the top row.
                return v > w.high ? g.top : v < w.low ? g.bottom : g.rowOf(v);
            };
            const int r0 = row(samples[0][c]);
            const int r1 = row(samples[1][c]);
            const int r2 = row(samples[2][c]);
            EXPECT_EQ(one.first[c], r0) << "value " << samples[0][c];
            EXPECT_EQ(one.last[c], r0);
            EXPECT_EQ(std::pair(one.lo[c], one.hi[c]), std::pair(r0, r0));
            EXPECT_EQ(std::pair(two.first[c], two.last[c]), std::pair(r0, r1));
            EXPECT_EQ(std::pair(two.lo[c], two.hi[c]), std::minmax({r0, r1}));
            // Two samples are just the first and the last, so the flag stays 0 even when one is
            // out of the window.
            EXPECT_EQ(two.outside[c], 0);
            uint32_t inLo = UINT32_MAX;
            uint32_t inHi = 0;
            bool outside = false;
            for (const Sample& s : samples) {
                outside = outside || s[c] < w.low || s[c] > w.high;
                if (c != 5 && w.low <= w.high && w.low <= s[c] && s[c] <= w.high) {
                    inLo = std::min(inLo, s[c]);
                    inHi = std::max(inHi, s[c]);
                }
            }
            EXPECT_EQ(std::pair(three.first[c], three.last[c]), std::pair(r0, r2));
            EXPECT_EQ(three.outside[c] != 0, outside) << "channel " << c;
            // Inside the window the column spans every sample's row; outside it, first and last.
            const auto span = outside ? std::minmax({r0, r2}) : std::minmax({r0, r1, r2});
            // Channel 5 in window 0..65000 reads 999, UINT32_MAX and 0: the middle sample's top
            // row 20 is left out, and the span runs from the row of 999 to 480.
            EXPECT_EQ(std::pair(three.lo[c], three.hi[c]), span) << "channel " << c;
            EXPECT_EQ(lows[c], inLo) << "channel " << c;
            EXPECT_EQ(highs[c], inHi) << "channel " << c;
        }
    }
}

} // namespace
} // namespace orvix::graph
