/*
 * Samples two touch models with different seeds at the same scan times and packs each pair of
 * frames into one 32-channel row.
 */
#include "sim/TouchRecording.h"

#include "sim/TouchModel.h"

#include <algorithm>

namespace orvix::sim {

std::vector<std::array<uint32_t, 32>> touchRecording(int samples) {
    TouchModel a(7);
    TouchModel b(11);
    std::vector<std::array<uint32_t, 32>> out;
    // A negative count is clamped to 0 here, as the cast would turn it into a huge size.
    out.reserve(static_cast<std::size_t>(std::max(samples, 0)));
    for (int j = 0; j < samples; ++j) {
        const uint64_t t = static_cast<uint64_t>(j) * kScanPeriodMs;
        const ChannelFrame fa = a.sample(t);
        const ChannelFrame fb = b.sample(t);
        std::array<uint32_t, 32> s{};
        for (std::size_t k = 0; k < kTouchChannels; ++k) {
            s[k] = fa.rel[k];
            s[k + 8] = fa.base[k];
            s[k + 16] = fb.rel[k];
            s[k + 24] = fb.base[k];
        }
        out.push_back(s);
    }
    return out;
}

} // namespace orvix::sim
