/*
 * Produces channel baselines, deltas and a finger position for any moment, repeatable for a given
 * seed. Touches are drawn from the random generator in time order and kept, while noise and drift
 * are computed from the time, so samples may be requested in any order or repeatedly with the same
 * result. sample first extends the touch list to the requested time, then looks up the touch under
 * way and adds it to the idle signal.
 */
#include "sim/TouchModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvix::sim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kRiseMs = 40;
constexpr int kFallMs = 60;

// Centre of key `channel` on the panel: two rows of four keys.
double keyX(int channel) {
    return 108.0 + 216.0 * (channel % 4);
}
double keyY(int channel) {
    // Integer division picks the row: channel 5 is centred at x = 324, y = 360.
    return 120.0 + 240.0 * (channel / 4);
}

} // namespace

TouchModel::TouchModel(uint32_t seed) : seed_(seed), rng_(hashOf(seed, 0x70C4)) {
    for (int k = 0; k < kTouchChannels; ++k) {
        // The remainder 0..300 less 150 spreads each baseline by up to 150 either way. Hashing
        // instead of drawing from rng_ leaves the touch sequence unaffected.
        base0_[k] = 2400.0 + 97.0 * k + static_cast<double>(hashOf(seed, 0xBA5E, k) % 301) - 150.0;
        phase_[k] = static_cast<double>(hashOf(seed, 0xF1A5E, k) % 1000) / 1000.0 * kTwoPi;
    }
    nextStartMs_ = 1000 + static_cast<uint64_t>(rng_.range(0, 1000));
}

// Appends touches in start order without overlap, which the binary search in sample depends on.
// The order of the draws is part of the result: an extra one would change every later touch.
void TouchModel::generateUntil(uint64_t timeMs) {
    while (nextStartMs_ <= timeMs) {
        Touch t{};
        t.startMs = nextStartMs_;
        t.durationMs = static_cast<uint64_t>(rng_.range(300, 1000));
        t.channel = rng_.range(0, kTouchChannels - 1);
        t.neighbour = -1;
        t.share = 0;
        if (rng_.chance(0.4)) {
            // The finger sits between two keys of the same row.
            const int col = t.channel % 4;
            // Columns 0 and 3 have one possible side, and the middle columns toss a coin, so
            // channel 3 pairs with 2 and channel 4 with 5, never across rows.
            t.neighbour =
                (col == 3 || (col > 0 && rng_.chance(0.5))) ? t.channel - 1 : t.channel + 1;
            t.share = 0.3 + 0.3 * rng_.uniform();
        }
        t.amplitude = rng_.range(300, 900);
        double cx = keyX(t.channel);
        double cy = keyY(t.channel);
        if (t.neighbour >= 0) {
            // Centre of gravity of the two keys: a share of 0.5 gives w = 1/3, moving the centre
            // 72 of the 216 units towards the neighbour.
            const double w = t.share / (1.0 + t.share);
            cx += (keyX(t.neighbour) - cx) * w;
        }
        t.x0 = cx + rng_.range(-60, 60);
        t.y0 = cy + rng_.range(-60, 60);
        t.x1 = cx + rng_.range(-60, 60);
        t.y1 = cy + rng_.range(-60, 60);
        touches_.push_back(t);
        nextStartMs_ = t.startMs + t.durationMs + static_cast<uint64_t>(rng_.range(2000, 5000));
    }
}

ChannelFrame TouchModel::sample(uint64_t timeMs) {
    ChannelFrame f;
    f.scan = timeMs / kScanPeriodMs;
    const uint64_t t = f.scan * kScanPeriodMs;
    generateUntil(t);

    const double seconds = static_cast<double>(t) / 1000.0;
    std::array<double, kTouchChannels> touchPart{};

    // The touch under way at t, if any: the last one that started at or before t.
    auto after = std::upper_bound(touches_.begin(), touches_.end(), t,
                                  [](uint64_t v, const Touch& x) { return v < x.startMs; });
    // Counts touches started by t, including finished ones. The list may already reach beyond t
    // after a later sample, so its size would not do.
    f.touchCount = static_cast<uint32_t>(after - touches_.begin());
    if (after != touches_.begin()) {
        const Touch& touch = *(after - 1);
        const uint64_t into = t - touch.startMs;
        if (into < touch.durationMs) {
            double env = 1.0;
            // Ramps from 1/40 up to 1 over the first 40 ms and down to 1/60 at the end. Touches
            // last at least 300 ms, so the two ramps never meet.
            if (into < kRiseMs) {
                env = static_cast<double>(into + 1) / kRiseMs;
            } else if (touch.durationMs - into <= kFallMs) {
                env = static_cast<double>(touch.durationMs - into) / kFallMs;
            }
            env *= 1.0 + 0.03 * std::sin(kTwoPi * static_cast<double>(into) / 170.0);
            touchPart[touch.channel] = touch.amplitude * env;
            f.fingerMask = static_cast<uint8_t>(1u << touch.channel);
            if (touch.neighbour >= 0) {
                touchPart[touch.neighbour] = touch.amplitude * touch.share * env;
                f.fingerMask |= static_cast<uint8_t>(1u << touch.neighbour);
            }
            f.touching = true;
            const double p = static_cast<double>(into) / static_cast<double>(touch.durationMs);
            const double x = touch.x0 + (touch.x1 - touch.x0) * p;
            const double y = touch.y0 + (touch.y1 - touch.y0) * p;
            f.x = static_cast<uint16_t>(std::clamp(x, 0.0, kPanelWidth - 1.0));
            f.y = static_cast<uint16_t>(std::clamp(y, 0.0, kPanelHeight - 1.0));
        }
    }

    for (int k = 0; k < kTouchChannels; ++k) {
        const double drift = 35.0 * std::sin(kTwoPi * seconds / (45.0 + 6.0 * k) + phase_[k]) +
                             12.0 * std::sin(kTwoPi * seconds / (11.0 + 1.3 * k) + 2 * phase_[k]);
        f.base[k] = static_cast<uint16_t>(std::lround(base0_[k] + drift));
        const uint64_t h = hashOf(seed_, f.scan, static_cast<uint64_t>(k), 0x401CE);
        // Two values of 0..6 less 6 give -6..6, with 0 the most frequent. Without a touch the
        // delta is thus at most 11, below the cut of 12 in the Filtered stream selection.
        const int noise = static_cast<int>(h % 7) + static_cast<int>((h >> 8) % 7) - 6;
        const long rel = std::lround(5.0 + noise + touchPart[k]);
        f.rel[k] = static_cast<uint16_t>(std::clamp(rel, 0L, 0x0FFFL));
    }
    return f;
}

} // namespace orvix::sim
