/*
 * Turns runs of samples into pixel rows, working on all channels of a sample side by side. A
 * column can be built two ways: laneColumn goes straight from the samples, while laneRowsOf stores
 * each sample's rows and laneColumnOfRows reduces them, so stored rows can serve again while the
 * map is unchanged. laneWindowExtremes stays with values and finds the range they cover inside a
 * window. No state is held here; results go to the caller's objects.
 */
#include "core/graph/ChartLanes.h"

#include "core/util/VectorClones.h"

namespace orvix::graph {

namespace {
// Row of every lane's value: above the window on the top edge, below it on the bottom edge,
// else trunc(centreY + (mid - v) * yScale). Selections without branches, so the loop stays one
// straight run of vector steps.
inline void laneRows(const LaneRowMap& map, const Sample& values,
                     std::array<int, kChannels>& rows) {
    // The clamp to 2^24 either way comes before the conversion to int, because converting a double
    // that int cannot hold is undefined. Values outside the window pass through it too, though
    // their row is then discarded.
    constexpr double kFar = 1 << 24;
    const double centre = map.centreY;
    const double mid = map.mid;
    const double scale = map.yScale;
    const uint32_t low = map.validMin;
    const uint32_t high = map.validMax;
    const int top = map.top;
    const int bottom = map.bottom;
    for (std::size_t c = 0; c < kChannels; ++c) {
        const uint32_t v = values[c];
        // Unsigned to double through the signed conversion vector units have; exact.
        const double value =
            static_cast<double>(static_cast<int32_t>(v ^ 0x80000000u)) + 2147483648.0;
        double r = centre + (mid - value) * scale;
        r = r < -kFar ? -kFar : r;
        r = r > kFar ? kFar : r;
        const int row = static_cast<int>(r);
        const int edge = v > high ? top : bottom;
        const bool outside = static_cast<int>(v > high) | static_cast<int>(v < low);
        rows[c] = outside ? edge : row;
    }
}
} // namespace

ORVIX_VECTOR_CLONES void laneColumn(const LaneRowMap& map, const Sample* samples, std::size_t n,
                                    LaneColumn& out) {
    laneRows(map, samples[0], out.first);
    if (n == 1) {
        out.last = out.first;
    } else {
        laneRows(map, samples[n - 1], out.last);
    }
    // With one or two samples, first and last are the whole column, so they give lo and hi even
    // when a value lies outside the window.
    if (n <= 2) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            const int a = out.first[c];
            const int b = out.last[c];
            out.lo[c] = a < b ? a : b;
            out.hi[c] = a > b ? a : b;
            out.outside[c] = 0;
        }
        return;
    }
    // Extremes are gathered as values, so only two more row mappings are needed however many
    // samples there are.
    Sample lo = samples[0];
    Sample hi = samples[0];
    for (std::size_t k = 1; k < n; ++k) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            lo[c] = lo[c] < samples[k][c] ? lo[c] : samples[k][c];
            hi[c] = hi[c] > samples[k][c] ? hi[c] : samples[k][c];
        }
    }
    std::array<int, kChannels> lowRows;
    std::array<int, kChannels> highRows;
    laneRows(map, lo, lowRows);
    laneRows(map, hi, highRows);
    const uint32_t low = map.validMin;
    const uint32_t high = map.validMax;
    for (std::size_t c = 0; c < kChannels; ++c) {
        const int a = out.first[c];
        const int b = out.last[c];
        const int top = a < b ? a : b;
        const int bottom = a > b ? a : b;
        const int rl = lowRows[c];
        const int rh = highRows[c];
        const int extremeTop = rl < rh ? rl : rh;
        const int extremeBottom = rl > rh ? rl : rh;
        // One value outside marks the channel: with a window of 100..200 and values 150, 250, 160,
        // hi is 250, so only the rows of 150 and 160 are spanned.
        const bool outside = static_cast<int>(lo[c] < low) | static_cast<int>(hi[c] > high);
        out.lo[c] = outside ? top : (top < extremeTop ? top : extremeTop);
        out.hi[c] = outside ? bottom : (bottom > extremeBottom ? bottom : extremeBottom);
        out.outside[c] = outside ? 1 : 0;
    }
}

ORVIX_VECTOR_CLONES void laneRowsOf(const LaneRowMap& map, const Sample* samples, std::size_t n,
                                    LaneRows* out) {
    for (std::size_t k = 0; k < n; ++k) {
        laneRows(map, samples[k], out[k]);
    }
}

ORVIX_VECTOR_CLONES void laneColumnOfRows(const LaneRows* rows, std::size_t n, LaneColumn& out) {
    LaneRows lo = rows[0];
    LaneRows hi = rows[0];
    for (std::size_t k = 1; k < n; ++k) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            lo[c] = lo[c] < rows[k][c] ? lo[c] : rows[k][c];
            hi[c] = hi[c] > rows[k][c] ? hi[c] : rows[k][c];
        }
    }
    out.first = rows[0];
    out.last = rows[n - 1];
    out.lo = lo;
    out.hi = hi;
}

ORVIX_VECTOR_CLONES void laneWindowExtremes(const Sample* samples, std::size_t n, uint32_t low,
                                            uint32_t high, const Sample& hide, Sample& lows,
                                            Sample& highs) {
    // Unsigned wrap-around tests both bounds at once. With low 100 and high 200, v = 150 gives 50
    // and counts, while v = 50 wraps to 4294967246 and is rejected.
    const uint32_t width = high - low;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            const uint32_t v = samples[k][c];
            // All ones for a value outside the window or a hidden channel.
            const uint32_t out = (0u - static_cast<uint32_t>(v - low > width)) | hide[c];
            // A masked value becomes 0 for the maximum and UINT32_MAX for the minimum, which
            // changes neither; a hide lane must be all ones for this. The caller sets lows and
            // highs beforehand, as they are read here too.
            const uint32_t up = v & ~out;
            const uint32_t down = v | out;
            highs[c] = highs[c] > up ? highs[c] : up;
            lows[c] = lows[c] < down ? lows[c] : down;
        }
    }
}

} // namespace orvix::graph
