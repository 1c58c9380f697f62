#pragma once
// The per-sample loops of a draw pass, run on all 32 channels at once: each is written lane by
// lane so that it compiles to whole vectors (this file is built for that; see the build list).
#include "core/graph/ChartTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvix::graph {

// The value-to-row mapping of a pass (ChartGeometry::rowOf) and its value window.
struct LaneRowMap {
    double centreY = 0;
    double mid = 0;
    double yScale = 0;
    int top = 0;
    int bottom = 0;
    uint32_t validMin = 0;
    uint32_t validMax = 0;
};

// Row of every channel's value: above the window on the top edge, below it on the bottom edge,
// else trunc(centreY + (mid - v) * yScale), bit for bit as rowOf computes it.
void laneRows(const LaneRowMap& map, const Sample& values, std::array<int, kChannels>& rows);

// Lowest and highest value of every channel over n >= 1 samples.
void laneExtremes(const Sample* samples, std::size_t n, Sample& lo, Sample& hi);

// Lowest and highest value of every channel over n samples, counting only values inside
// low..high and channels whose hide lane is 0 (others leave their lane at UINT32_MAX / 0).
void laneWindowExtremes(const Sample* samples, std::size_t n, uint32_t low, uint32_t high,
                        const Sample& hide, Sample& lows, Sample& highs);

} // namespace orvix::graph
