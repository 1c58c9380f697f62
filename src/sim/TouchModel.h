#pragma once
// The sensor behind the target's touch channels: eight capacitive keys with a slowly drifting
// baseline, a little noise on the delta, and a finger that comes down on one or two keys for a
// fraction of a second every few seconds. Every value is a pure function of the seed and the
// time asked for, so a run can be repeated exactly and sampled at any rate.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/Rng.h"

namespace orvix::sim {

inline constexpr int kTouchChannels = 8;
// The chip scans its keys at 100 Hz; reads within one scan see the same values.
inline constexpr uint64_t kScanPeriodMs = 10;
// The touch panel the keys sit on, in the coordinates the chip reports.
inline constexpr uint16_t kPanelWidth = 864;
inline constexpr uint16_t kPanelHeight = 480;

struct ChannelFrame {
    std::array<uint16_t, kTouchChannels> rel{};  // delta over baseline
    std::array<uint16_t, kTouchChannels> base{}; // baseline
    uint8_t fingerMask = 0;                      // keys under the finger (whatever the thresholds)
    bool touching = false;                       // a finger is down
    uint16_t x = 0;                              // finger position while touching
    uint16_t y = 0;
    uint32_t touchCount = 0; // touches that have begun so far
    uint64_t scan = 0;       // scan number since the model's time 0
};

class TouchModel {
public:
    explicit TouchModel(uint32_t seed);

    ChannelFrame sample(uint64_t timeMs);

private:
    struct Touch {
        uint64_t startMs;
        uint64_t durationMs;
        int channel;
        int neighbour; // -1: the finger covers one key only
        double share;  // neighbour's part of the amplitude
        int amplitude;
        double x0, y0, x1, y1; // finger path over the touch
    };

    void generateUntil(uint64_t timeMs);

    uint32_t seed_;
    Rng rng_;
    uint64_t nextStartMs_;
    std::vector<Touch> touches_; // in time order, never overlapping
    std::array<double, kTouchChannels> base0_{};
    std::array<double, kTouchChannels> phase_{};
};

} // namespace orvix::sim
