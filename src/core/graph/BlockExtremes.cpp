/*
 * Merges cached block extremes with direct scans of a window's ragged ends. Blocks align to
 * absolute sample numbers, so they stay usable when the buffer's start moves. Blocks behind the
 * window are dropped before new ones are appended, which keeps the cache contiguous.
 */
#include "core/graph/BlockExtremes.h"

#include "core/graph/ChartLanes.h"

#include <algorithm>

namespace orvix::graph {

void BlockExtremes::window(const Sample* samples, uint64_t firstNumber, std::size_t first,
                           std::size_t end, uint32_t low, uint32_t high, const Sample& hide,
                           uint64_t generation, Sample& lows, Sample& highs) {
    if (end <= first) {
        return;
    }
    const uint64_t a = firstNumber + first;
    const uint64_t b = firstNumber + end;
    // Whole blocks inside [a, b).
    const uint64_t ka = (a + kBlock - 1) / kBlock;
    // With a = 300 and b = 1000, ka is 2 and kb is 3: block 2 covers 512 to 767, and direct scans
    // take 300 to 511 and 768 to 999.
    const uint64_t kb = b / kBlock;
    auto direct = [&](uint64_t from, uint64_t to) {
        if (to > from) {
            laneWindowExtremes(samples + (from - firstNumber), static_cast<std::size_t>(to - from),
                               low, high, hide, lows, highs);
        }
    };
    if (kb <= ka) {
        direct(a, b);
        return;
    }
    const Key key{low, high, hide, generation};
    // Blocks are appended only at the back, so a window starting before the cache must restart it.
    if (!(key == key_) || ka < firstBlock_) {
        key_ = key;
        blocks_.clear();
        firstBlock_ = ka;
    }
    while (!blocks_.empty() && firstBlock_ < ka) {
        blocks_.pop_front();
        ++firstBlock_;
    }
    // Popping may run out early: holding blocks 2 and 3 with ka = 5 stops at 4, so the start jumps
    // to ka.
    if (blocks_.empty()) {
        firstBlock_ = ka;
    }
    while (firstBlock_ + blocks_.size() < kb) {
        Block& block = blocks_.emplace_back();
        block.lows.fill(UINT32_MAX);
        block.highs.fill(0);
        const uint64_t from = (firstBlock_ + blocks_.size() - 1) * kBlock;
        laneWindowExtremes(samples + (from - firstNumber), kBlock, low, high, hide, block.lows,
                           block.highs);
    }
    direct(a, ka * kBlock);
    // firstBlock_ equals ka here, so blocks_[i] is block ka + i; the cache may extend past kb,
    // hence the bound.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kb - ka); ++i) {
        const Block& block = blocks_[i];
        for (std::size_t c = 0; c < kChannels; ++c) {
            lows[c] = std::min(lows[c], block.lows[c]);
            highs[c] = std::max(highs[c], block.highs[c]);
        }
    }
    direct(kb * kBlock, b);
}

} // namespace orvix::graph
