#pragma once
// Small, portable pseudo-random numbers: the simulation must give the same sequence for the same
// seed on every platform, which the standard distributions do not promise.
#include <cstdint>

namespace orvix::sim {

// One splitmix64 step: a good 64-bit mix of its input.
constexpr uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Stateless hash of a few integers, for values that must be a pure function of time and channel.
constexpr uint64_t hashOf(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0) {
    return mix64(mix64(mix64(mix64(a) ^ b) ^ c) ^ d);
}

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(mix64(seed)) {}
    uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        return mix64(state_);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [lo, hi].
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return p > 0 && uniform() < p; }

private:
    uint64_t state_;
};

} // namespace orvix::sim
