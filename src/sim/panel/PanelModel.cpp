/*
 * Computes the values a simulated touch panel reports at a given time, together with the finger
 * positions behind them. A time is first rounded down to its 10 ms scan; scriptUntil then extends
 * a random script of finger sessions past it, and position turns a finger's timings into a place
 * and a strength. frame adds baseline, drift, noise and finger signal for each node, and truth
 * reads the same script at the same scan, so the two agree. Baseline and noise are hashed from the
 * seed, but the script draws from a running state, so its order of draws must stay fixed for a
 * seed to give the same fingers.
 */
#include "sim/panel/PanelModel.h"

#include "sim/Hex.h"
#include "sim/Rng.h"

#include <algorithm>
#include <cmath>

namespace orvix::sim {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// A finger's signal falls off like a Gaussian of this many electrode spacings: about half of
// the peak reaches the next electrode, a third the diagonal one, a tenth the one after next.
constexpr double kSpreadSpacings = 0.9;
// Signal rise and fall time of a press and a release.
constexpr double kRampMs = 20;
// In ms: the scripted panel stays untouched for its first 1.5 seconds.
constexpr uint64_t kFirstSession = 1500;
// Drift of each node's baseline: amplitude in counts and period.
constexpr double kDriftCounts = 12;
// In ms. At this period the drift moves a node by less than 0.01 counts from one scan to the next.
constexpr double kDriftPeriodMs = 90000;
// A node's fixed offset from the typical baseline lies between -150 and 150 counts, both included.
constexpr int kBaselineSpread = 150;

// Each draw seeds a new Rng and advances the state by one, so the nth draw depends on the starting
// state and n alone.
double uniform(uint64_t& state) {
    return Rng(state++).uniform();
}
} // namespace

PanelModel::PanelModel(const PanelOptions& options, uint32_t seed)
    : opts_(options), seed_(seed), nextSession_(kFirstSession), rngState_(mix64(seed ^ 0x9A4E1)) {
    // The limits come before the pitch computation, which divides by the electrode counts.
    opts_.x = std::clamp(opts_.x, 3, 24);
    opts_.y = std::clamp(opts_.y, 3, 15);
    opts_.maxFingers = std::clamp(opts_.maxFingers, 1, kMaxFingers);
    opts_.width = std::max<uint32_t>(opts_.width, 10);
    opts_.height = std::max<uint32_t>(opts_.height, 10);
    // Adding half the divisor makes the integer division round to nearest: 800 over 19 columns
    // gives (9 + 800) / 19 = 42. The cast comes after the division, so the pitch is a whole
    // number.
    pitchX_ = static_cast<double>((static_cast<uint32_t>(opts_.x) / 2 + opts_.width) /
                                  static_cast<uint32_t>(opts_.x));
    pitchY_ = static_cast<double>((static_cast<uint32_t>(opts_.y) / 2 + opts_.height) /
                                  static_cast<uint32_t>(opts_.y));
}

double PanelModel::electrodeCentre(int index, bool xAxis) const {
    const double range = xAxis ? opts_.width : opts_.height;
    const double pitch = xAxis ? pitchX_ : pitchY_;
    const int n = xAxis ? opts_.x : opts_.y;
    // With 800 units, 19 columns and a pitch of 42, the centres start at 842 / 19 - 42 = 2.3, lie
    // 44.3 apart and end at exactly 800.
    return (index + 1) * (range + pitch) / n - pitch;
}

// Must run before fingers_ is read for a time. It appends whole sessions until the script reaches
// more than a second past timeMs.
void PanelModel::scriptUntil(uint64_t timeMs) {
    if (!opts_.fixed.empty()) {
        if (fingers_.empty()) {
            for (size_t i = 0; i < opts_.fixed.size(); ++i) {
                const auto [x, y] = opts_.fixed[i];
                // The huge times keep a fixed finger in its first hold, and dividing UINT64_MAX
                // leaves room for sums with them.
                fingers_.push_back({static_cast<int>(i), opts_.fixedFrom, UINT64_MAX / 4,
                                    UINT64_MAX / 4, UINT64_MAX / 2, x, y, x, y,
                                    static_cast<double>(opts_.amplitude)});
            }
        }
        return;
    }
    while (scriptedUntil_ <= timeMs + 1000) {
        const uint64_t start = nextSession_;
        const int n = 1 + static_cast<int>(uniform(rngState_) * opts_.maxFingers);
        uint64_t sessionEnd = start;
        std::vector<std::pair<double, double>> placed;
        // The min holds the finger limit even if the draw for n came out at 1.
        for (int i = 0; i < std::min(n, opts_.maxFingers); ++i) {
            Finger f{};
            f.id = i;
            f.press = start + static_cast<uint64_t>(uniform(rngState_) * 150);
            f.moveAt = f.press + 300 + static_cast<uint64_t>(uniform(rngState_) * 500);
            // Start points keep a finger's width apart, as two real fingertips do.
            for (int tries = 0; tries < 20; ++tries) {
                f.x0 = uniform(rngState_) * (opts_.width - 1);
                f.y0 = uniform(rngState_) * (opts_.height - 1);
                bool apart = true;
                for (const auto& [px, py] : placed) {
                    apart = apart && std::hypot(px - f.x0, py - f.y0) > 2 * pitchX_;
                }
                // After 20 crowded tries the last place drawn is kept, so the search ends even
                // when the fingers cannot all be kept apart.
                if (apart) {
                    break;
                }
            }
            placed.emplace_back(f.x0, f.y0);
            f.x1 = uniform(rngState_) * (opts_.width - 1);
            f.y1 = uniform(rngState_) * (opts_.height - 1);
            const double speed = 100 + uniform(rngState_) * 400; // units per second
            const double length = std::hypot(f.x1 - f.x0, f.y1 - f.y0);
            // A 400-unit path at 200 units per second takes 2000 ms. A very short path can round
            // to 0 ms, which makes moveEnd equal to moveAt.
            f.moveEnd = f.moveAt + static_cast<uint64_t>(1000 * length / speed);
            f.release = f.moveEnd + 300 + static_cast<uint64_t>(uniform(rngState_) * 500);
            f.amplitude = opts_.amplitude * (0.8 + 0.4 * uniform(rngState_));
            sessionEnd = std::max(sessionEnd, f.release);
            // An untouched panel still makes the same draws and advances the sessions; just the
            // storing is left out.
            if (opts_.touches) {
                fingers_.push_back(f);
            }
        }
        // The pause of at least 400 ms after the last release keeps sessions from overlapping,
        // which is why finger ids can restart at 0 in each one.
        nextSession_ = sessionEnd + 400 + static_cast<uint64_t>(uniform(rngState_) * 800);
        scriptedUntil_ = nextSession_;
    }
    // Fingers long gone are forgotten; times asked for only move forward in practice, and a
    // look back is served by the script that is still kept.
    std::erase_if(fingers_, [&](const Finger& f) { return f.release + 60000 < timeMs; });
}

bool PanelModel::position(const Finger& f, uint64_t t, double& x, double& y,
                          double& strength) const {
    // The finger is down from press up to, but not including, release. Outside that span the
    // outputs are left unset, so callers must check the result first.
    if (t < f.press || t >= f.release) {
        return false;
    }
    if (t < f.moveAt) {
        x = f.x0, y = f.y0;
    } else if (t < f.moveEnd) {
        // This branch needs t < moveEnd with t >= moveAt, so the divisor is never zero, even for a
        // move of no length.
        const double a =
            static_cast<double>(t - f.moveAt) / static_cast<double>(f.moveEnd - f.moveAt);
        x = f.x0 + (f.x1 - f.x0) * a;
        y = f.y0 + (f.y1 - f.y0) * a;
    } else {
        x = f.x1, y = f.y1;
    }
    const double in = static_cast<double>(t - f.press) / kRampMs;
    const double out = static_cast<double>(f.release - t) / kRampMs;
    // The smaller ramp wins: half strength 10 ms after the press, full from 20 ms, falling again
    // in the last 20 ms. At the press itself the strength is 0 although the finger already counts
    // as down.
    strength = f.amplitude * std::min({1.0, in, out});
    return true;
}

double PanelModel::spread(double dx, double dy) const {
    // Uses the true distance between electrode centres, as electrodeCentre does, and not the
    // rounded pitch: 0.9 * 842 / 19 = 39.9 units with the default columns.
    const double sx = kSpreadSpacings * (opts_.width + pitchX_) / opts_.x;
    const double sy = kSpreadSpacings * (opts_.height + pitchY_) / opts_.y;
    return std::exp(-0.5 * ((dx * dx) / (sx * sx) + (dy * dy) / (sy * sy)));
}

// The result depends on seed, scan and node alone, so asking for a scan twice gives the same
// noise. The 1 added in u1 keeps it above zero, where the logarithm would be infinite; the last
// hash arguments, 1 and 2, keep the two draws apart.
double PanelModel::noiseAt(uint64_t scan, int node) const {
    // Box-Muller over two hashed uniforms.
    const double u1 =
        (static_cast<double>(hashOf(seed_, scan, static_cast<uint64_t>(node), 1) >> 11) + 1) *
        (1.0 / 9007199254740993.0);
    const double u2 =
        static_cast<double>(hashOf(seed_, scan, static_cast<uint64_t>(node), 2) >> 11) *
        (1.0 / 9007199254740992.0);
    return opts_.noise * std::sqrt(-2 * std::log(u1)) * std::cos(kTwoPi * u2);
}

std::vector<FingerTruth> PanelModel::truth(uint64_t timeMs) {
    // Integer division drops the remainder, so 1237 becomes 1230, the same instant frame uses.
    const uint64_t t = timeMs / kScanPeriodMs * kScanPeriodMs;
    scriptUntil(t);
    std::vector<FingerTruth> out;
    for (const Finger& f : fingers_) {
        double x, y, s;
        if (position(f, t, x, y, s)) {
            out.push_back({f.id, x, y, true});
        }
    }
    return out;
}

std::vector<uint16_t> PanelModel::frame(uint64_t timeMs) {
    const uint64_t scan = timeMs / kScanPeriodMs;
    const uint64_t t = scan * kScanPeriodMs;
    scriptUntil(t);
    struct Down {
        double x, y, s;
    };
    std::vector<Down> down;
    for (const Finger& f : fingers_) {
        Down d{};
        if (position(f, t, d.x, d.y, d.s)) {
            down.push_back(d);
        }
    }
    // Offset and phase come from one hash: the remainder by 301 gives -150 to 150, and the top 24
    // bits give a phase within one turn. Just the sine term changes with time.
    const auto baseOf = [&](int node) {
        const uint64_t h = hashOf(seed_, 0xBA5E, static_cast<uint64_t>(node));
        const double offset = static_cast<double>(h % (2 * kBaselineSpread + 1)) - kBaselineSpread;
        const double phase =
            static_cast<double>(h >> 40) / static_cast<double>(1ull << 24) * kTwoPi;
        return opts_.baseline + offset +
               kDriftCounts * std::sin(kTwoPi * static_cast<double>(t) / kDriftPeriodMs + phase);
    };
    const auto clampWord = [](double v) {
        // Noise on a low baseline can go below zero; clamping before the cast stops it wrapping to
        // a large word. The L suffixes match the long that lround returns, as std::clamp needs one
        // type.
        return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
    };
    std::vector<uint16_t> out;
    const int skipped = std::max(opts_.skipped, 0);
    for (int i = 0; i < skipped; ++i) {
        // The counter keeps the low 16 bits of the scan number and so wraps after 65536 scans,
        // about 11 minutes.
        out.push_back(i == 0 ? static_cast<uint16_t>(scan & 0xFFFF) : 0);
    }
    int node = 0;
    // Mutual sensing sends row after row: by default 1 + 19 * 11 = 210 values. The node number is
    // also the hash key for baseline and noise.
    if (opts_.sensing == PanelSensing::Mutual) {
        for (int r = 0; r < opts_.y; ++r) {
            for (int c = 0; c < opts_.x; ++c, ++node) {
                double v = baseOf(node) + noiseAt(scan, node);
                for (const Down& d : down) {
                    v += d.s *
                         spread(electrodeCentre(c, true) - d.x, electrodeCentre(r, false) - d.y);
                }
                out.push_back(clampWord(v));
            }
        }
    } else {
        for (int c = 0; c < opts_.x; ++c, ++node) {
            double v = baseOf(node) + noiseAt(scan, node);
            for (const Down& d : down) {
                // A distance of 0 on the other axis makes its factor 1, so a column sees the full
                // signal whichever row the finger is on. The node count runs on into the rows
                // below, giving them baselines of their own.
                v += d.s * spread(electrodeCentre(c, true) - d.x, 0);
            }
            out.push_back(clampWord(v));
        }
        // The <= adds the reference electrode, which gets baseline and noise but no finger signal.
        // The default self frame has 1 + 19 + 12 = 32 values.
        for (int r = 0; r <= opts_.y; ++r, ++node) {
            double v = baseOf(node) + noiseAt(scan, node);
            for (const Down& d : down) {
                if (r < opts_.y) {
                    v += d.s * spread(0, electrodeCentre(r, false) - d.y);
                }
            }
            out.push_back(clampWord(v));
        }
    }
    return out;
}

std::string PanelModel::replyText(uint64_t timeMs) {
    std::string out = "$";
    for (uint16_t v : frame(timeMs)) {
        // High byte first: 2000 is 0x07D0 and is sent as 07D0.
        appendHexByte(out, static_cast<uint8_t>(v >> 8));
        appendHexByte(out, static_cast<uint8_t>(v & 0xFF));
    }
    return out + "#OK";
}

} // namespace orvix::sim
