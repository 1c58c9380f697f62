#include "core/graph/LaneRowCache.h"

#include <algorithm>

namespace orvix::graph {

const LaneRows* LaneRowCache::rows(const LaneRowMap& map, const Sample* samples, std::size_t n,
                                   uint64_t firstNumber, uint64_t generation) {
    const std::size_t held = rows_.size() - head_;
    if (map_ != map || generation != generation_ || firstNumber < first_ ||
        firstNumber - first_ > held) {
        rows_.clear();
        head_ = 0;
        first_ = firstNumber;
        map_ = map;
        generation_ = generation;
    } else {
        // Samples dropped from the front since the last call.
        head_ += static_cast<std::size_t>(firstNumber - first_);
        first_ = firstNumber;
    }
    // The dropped rows are moved out once they reach a sixteenth of the rest, as the sample
    // buffer does, so memory levels off once a chart holds its limit.
    if (head_ > 0 && head_ * 16 >= rows_.size() - head_) {
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    const std::size_t kept = std::min(rows_.size() - head_, n);
    rows_.resize(head_ + n);
    laneRowsOf(map, samples + kept, n - kept, rows_.data() + head_ + kept);
    return rows_.data() + head_;
}

} // namespace orvix::graph
