/*
 * Keeps the newest commands in a ring that add() fills and since() unrolls, both relying on next_
 * staying 0 until the ring is full.
 */
#include "sim/CommandLog.h"

#include <algorithm>

namespace orvix::sim {

void CommandLog::add(std::string_view command) {
    ++added_;
    if (limit_ == 0) {
        return;
    }
    if (slots_.size() < limit_) {
        slots_.emplace_back(command);
    } else {
        slots_[next_].assign(command);
        next_ = (next_ + 1) % limit_;
    }
}

std::vector<std::string> CommandLog::since(uint64_t mark, bool* complete) const {
    const uint64_t first = added_ - slots_.size(); // running number of the oldest held
    if (complete != nullptr) {
        *complete = mark >= first;
    }
    // With limit 3 and five adds, first and next_ are both 2, so since(3) skips one and reads
    // slots 0 and 1.
    const auto skip =
        static_cast<std::size_t>(std::min<uint64_t>(std::max(mark, first) - first, slots_.size()));
    std::vector<std::string> out;
    out.reserve(slots_.size() - skip);
    for (std::size_t i = skip; i < slots_.size(); ++i) {
        out.push_back(slots_[(next_ + i) % slots_.size()]);
    }
    return out;
}

} // namespace orvix::sim
