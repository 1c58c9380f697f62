/*
 * Keeps one timeline for receiving and one for sending: work starts at the later of its own time
 * and the moment its direction falls free. For reception, beginChunk() must come first, as
 * receivedAt() and endChunk() count from the start it sets.
 */
#include "sim/WireClock.h"

#include <algorithm>

namespace orvix::sim {

WireClock::Clock::duration WireClock::wireTime(std::size_t bytes) const {
    if (!enabled_) {
        return Clock::duration::zero();
    }
    // Ten bits per byte; computed from the byte count each time so no rounding piles up.
    const auto ns = static_cast<int64_t>(bytes) * 10 * 1'000'000'000LL / baud_;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

void WireClock::beginChunk(Clock::time_point arrival) {
    rxStart_ = enabled_ ? std::max(rxFree_, arrival) : arrival;
}

WireClock::Clock::time_point WireClock::receivedAt(std::size_t index) const {
    return rxStart_ + wireTime(index + 1);
}

void WireClock::endChunk(std::size_t bytes) {
    rxFree_ = rxStart_ + wireTime(bytes);
}

WireClock::Clock::time_point WireClock::transmit(Clock::time_point ready, std::size_t bytes) {
    if (!enabled_) {
        return ready;
    }
    const Clock::time_point start = std::max(txFree_, ready);
    txFree_ = start + wireTime(bytes);
    return txFree_;
}

void WireClock::reset(Clock::time_point now) {
    rxFree_ = now;
    rxStart_ = now;
    txFree_ = now;
}

} // namespace orvix::sim
