// The kept block extremes give what one pass over the window gives, frame after frame, while
// samples arrive and leave, the window's ends, the value window and the hidden channels change,
// and sample numbers start over after a clear.
#include "core/graph/BlockExtremes.h"

#include "core/graph/ChartLanes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orvix::graph {
namespace {

TEST(BlockExtremes, MovingWindowMatchesOnePassOverIt) {
    std::mt19937 rng(7);
    BlockExtremes kept;
    std::vector<Sample> buffer; // the drawn samples; buffer[0] is sample number firstNumber
    uint64_t firstNumber = 0;
    uint64_t generation = 0;
    uint64_t appended = 0;
    uint32_t low = 0;
    uint32_t high = 65000;
    Sample hide{};
    const std::size_t limit = 3000;
    for (int frame = 0; frame < 2000; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const uint32_t event = rng() % 100;
        if (event == 0) {
            // A clear: numbers start over.
            buffer.clear();
            appended = 0;
            ++generation;
        } else if (event == 1) {
            low = rng() % 2000;
            high = low + rng() % 60000;
        } else if (event == 2) {
            hide[rng() % kChannels] ^= UINT32_MAX;
        }
        for (uint32_t n = rng() % 40; n > 0; --n) {
            Sample s;
            for (uint32_t& v : s) {
                // Mostly inside the window, some far outside it.
                v = rng() % 20 == 0 ? rng() : 500 + rng() % 3000;
            }
            buffer.push_back(s);
            ++appended;
        }
        if (buffer.size() > limit) {
            buffer.erase(buffer.begin(), buffer.end() - limit);
        }
        firstNumber = appended - buffer.size();
        // Mostly the whole buffer; now and then a window inside it.
        std::size_t first = 0;
        std::size_t end = buffer.size();
        if (rng() % 4 == 0 && !buffer.empty()) {
            first = rng() % buffer.size();
            end = first + rng() % (buffer.size() - first + 1);
        }
        Sample lows;
        lows.fill(UINT32_MAX);
        Sample highs{};
        kept.window(buffer.data(), firstNumber, first, end, low, high, hide, generation, lows,
                    highs);
        Sample wantLows;
        wantLows.fill(UINT32_MAX);
        Sample wantHighs{};
        if (end > first) {
            laneWindowExtremes(buffer.data() + first, end - first, low, high, hide, wantLows,
                               wantHighs);
        }
        ASSERT_EQ(lows, wantLows);
        ASSERT_EQ(highs, wantHighs);
    }
}

} // namespace
} // namespace orvix::graph
