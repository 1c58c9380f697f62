#pragma once
// Lowest and highest value of every channel over a window of the drawn samples, as
// laneWindowExtremes gives them, for a window that moves on as samples arrive and leave. The
// extremes of every whole block of kBlock sample numbers are kept, so a pass reads only the
// part blocks at the window's two ends and the blocks that filled since the last pass.
#include "core/graph/ChartTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace orvix::graph {

class BlockExtremes {
public:
    static constexpr std::size_t kBlock = 256;

    // samples[first, end) of a buffer whose samples[0] is sample number firstNumber; low/high
    // and hide as for laneWindowExtremes; generation changes whenever sample numbers start
    // over (a clear). lows/highs are lowered and raised as laneWindowExtremes does.
    void window(const Sample* samples, uint64_t firstNumber, std::size_t first, std::size_t end,
                uint32_t low, uint32_t high, const Sample& hide, uint64_t generation, Sample& lows,
                Sample& highs);

private:
    struct Block {
        Sample lows;
        Sample highs;
    };
    struct Key {
        uint32_t low = 0;
        uint32_t high = 0;
        Sample hide{};
        uint64_t generation = 0;
        bool operator==(const Key&) const = default;
    };

    Key key_;
    uint64_t firstBlock_ =
        0; // number of blocks_.front(): its samples start at firstBlock_ * kBlock
    std::deque<Block> blocks_;
};

} // namespace orvix::graph
