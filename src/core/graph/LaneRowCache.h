#pragma once
// The rows of every drawn sample of one chart, kept from pass to pass. A sample's rows change
// only with the value-to-row mapping, so while that holds (a chart filling up or scrolling
// under a steady range) a pass works out the rows of the samples that arrived since the last
// one and reads the others.
#include "core/graph/ChartLanes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvix::graph {

class LaneRowCache {
public:
    // Rows of samples[0, n) under map, samples[0] being sample number firstNumber of clear
    // generation `generation` (numbers start over with each). Valid until the next call.
    const LaneRows* rows(const LaneRowMap& map, const Sample* samples, std::size_t n,
                         uint64_t firstNumber, uint64_t generation);

private:
    std::vector<LaneRows> rows_;
    std::size_t head_ = 0; // rows_[head_] is the row of sample number first_
    uint64_t first_ = 0;
    uint64_t generation_ = 0;
    std::optional<LaneRowMap> map_; // none before the first call
};

} // namespace orvix::graph
