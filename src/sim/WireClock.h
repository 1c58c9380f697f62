#pragma once
// Time on the serial wire. A pseudo-terminal moves bytes at once; a real UART needs ten bit
// times per byte (start, eight data, stop). The clock keeps one timeline per direction so that a
// command is complete only when its last byte would have arrived, and a reply is handed over
// when its last byte would have left, which makes a round trip cost what the real link costs.
#include <chrono>
#include <cstdint>

namespace orvix::sim {

class WireClock {
public:
    using Clock = std::chrono::steady_clock;

    WireClock(uint32_t baud, bool enabled) : baud_(baud == 0 ? 1 : baud), enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    uint32_t baud() const { return baud_; }

    // Time for `bytes` bytes on the wire.
    Clock::duration wireTime(std::size_t bytes) const;

    // A chunk of bytes reached the pty at `arrival`. receivedAt(k) is when byte k of the chunk
    // (counted from 0) has fully arrived; endChunk(n) books the chunk's n bytes.
    void beginChunk(Clock::time_point arrival);
    Clock::time_point receivedAt(std::size_t index) const;
    void endChunk(std::size_t bytes);

    // `bytes` bytes are ready to send at `ready`; returns when the last one has left, after
    // whatever is still being sent.
    Clock::time_point transmit(Clock::time_point ready, std::size_t bytes);

    // The other end went away: nothing is in flight any more.
    void reset(Clock::time_point now);

private:
    uint32_t baud_;
    bool enabled_;
    Clock::time_point rxFree_{};
    Clock::time_point rxStart_{};
    Clock::time_point txFree_{};
};

} // namespace orvix::sim
