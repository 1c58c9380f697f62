// The vector loops of a draw pass give exactly what the scalar rules give, at the edges of the
// value window and of the unsigned range too.
#include "core/graph/ChartLanes.h"

#include "core/graph/ChartDraw.h"

#include <gtest/gtest.h>

namespace orvix::graph {
namespace {

TEST(ChartLanes, RowsAndExtremesMatchTheScalarRules) {
    struct Window {
        uint32_t low;
        uint32_t high;
    };
    const Window windows[] = {{0, 65000}, {1000, 900}, {0, UINT32_MAX}, {2000, 2000}};
    const uint32_t picks[] = {0,          1,          899,        900,        901,
                              999,        1000,       1001,       1999,       2000,
                              2001,       64999,      65000,      65001,      0x7FFFFFFF,
                              0x80000000, 0x80000001, 0xFFFFFFFE, UINT32_MAX, 123456789};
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
            samples[1][c] = picks[(c * 7 + 3) % std::size(picks)];
            samples[2][c] = picks[(c * 11 + 5) % std::size(picks)];
        }
        const LaneRowMap map{
            static_cast<double>(g.centreY), g.mid, g.yScale, g.top, g.bottom, w.low, w.high};
        std::array<int, kChannels> rows{};
        laneRows(map, samples[0], rows);
        Sample lo;
        Sample hi;
        laneExtremes(samples.data(), samples.size(), lo, hi);
        Sample hide{};
        hide[5] = UINT32_MAX;
        Sample lows;
        lows.fill(UINT32_MAX);
        Sample highs{};
        if (w.low <= w.high) {
            laneWindowExtremes(samples.data(), samples.size(), w.low, w.high, hide, lows, highs);
        }
        for (std::size_t c = 0; c < kChannels; ++c) {
            const uint32_t v = samples[0][c];
            const int want = v > w.high ? g.top : v < w.low ? g.bottom : g.rowOf(v);
            EXPECT_EQ(rows[c], want) << "value " << v;
            uint32_t wantLo = UINT32_MAX;
            uint32_t wantHi = 0;
            uint32_t inLo = UINT32_MAX;
            uint32_t inHi = 0;
            for (const Sample& s : samples) {
                wantLo = std::min(wantLo, s[c]);
                wantHi = std::max(wantHi, s[c]);
                if (c != 5 && w.low <= w.high && w.low <= s[c] && s[c] <= w.high) {
                    inLo = std::min(inLo, s[c]);
                    inHi = std::max(inHi, s[c]);
                }
            }
            EXPECT_EQ(lo[c], wantLo);
            EXPECT_EQ(hi[c], wantHi);
            EXPECT_EQ(lows[c], inLo) << "channel " << c;
            EXPECT_EQ(highs[c], inHi) << "channel " << c;
        }
    }
}

} // namespace
} // namespace orvix::graph
