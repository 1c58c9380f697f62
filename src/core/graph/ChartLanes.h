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
    bool operator==(const LaneRowMap&) const = default;
};

// The rows of one sample's channels.
using LaneRows = std::array<int, kChannels>;

// One pixel column of every channel over n >= 1 samples: the rows of its first and last
// sample, and its topmost (lo) and bottommost (hi) rows. Rows follow ChartGeometry::rowOf
// bit for bit, a value above the window on the top edge and below it on the bottom edge. A
// row is monotonic in the value inside the window, so lo and hi come from the column's extreme
// values; where more than two samples include one outside the window that no longer holds,
// and the channel is marked in `outside` (its lo and hi then span first and last only).
struct LaneColumn {
    std::array<int, kChannels> first;
    std::array<int, kChannels> last;
    std::array<int, kChannels> lo;
    std::array<int, kChannels> hi;
    std::array<int, kChannels> outside;
};
void laneColumn(const LaneRowMap& map, const Sample* samples, std::size_t n, LaneColumn& out);

// The rows of n samples, sample by sample, as laneColumn finds them.
void laneRowsOf(const LaneRowMap& map, const Sample* samples, std::size_t n, LaneRows* out);

// One pixel column of every channel from the rows of its n >= 1 samples: first, last, lo and
// hi as laneColumn gives them (a row is monotonic in the value, and a value outside the window
// sits on the edge beyond which it lies, so the extreme rows are the rows of the extremes).
// `outside` is left as it is: it is never needed.
void laneColumnOfRows(const LaneRows* rows, std::size_t n, LaneColumn& out);

// Lowest and highest value of every channel over n samples, counting only values inside
// low..high and channels whose hide lane is 0 (others leave their lane at UINT32_MAX / 0).
void laneWindowExtremes(const Sample* samples, std::size_t n, uint32_t low, uint32_t high,
                        const Sample& hide, Sample& lows, Sample& highs);

} // namespace orvix::graph
