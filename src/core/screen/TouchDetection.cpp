/*
 * Turns frames of node readings into a small table of smoothed touch coordinates. Delta leaves a
 * signal and a threshold, Filter raises nodes that stand together, PeakList keeps separated
 * maxima, and Points computes their coordinates and has Track tie them to the earlier ones. Each
 * step reads members the previous one wrote, so a caller running them singly must keep the order
 * of ProcessFrame. CaptureBaseline belongs before the first frame, since over a zero baseline the
 * whole reading counts as signal. Signal, threshold, tracked points and baseline sums carry over
 * between frames.
 */
#include "core/screen/TouchDetection.h"

#include <algorithm>

namespace orvix::screen {

namespace {
// A tracked point follows a new one only when it lies within this many pitches.
constexpr uint32_t kTrackPitches = 4;
// Squared distances from here on count as no candidate.
constexpr uint64_t kNoCandidate = 65535;
// Baseline values averaged before they replace the baseline.
constexpr uint32_t kRefreshFrames = 20;

// Unsigned subtraction would wrap for a < b, so the larger value always goes first.
uint32_t absDiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The first of three neighbouring electrodes around `index`, kept inside 0 .. count - 1.
int firstOfThree(int index, int count) {
    // At either end the window shifts inward instead of shrinking: with 19 electrodes, index 18
    // gives 16, so nodes 16 to 18 are used.
    if (index <= 0 || count < 3) {
        return 0;
    }
    if (index >= count - 1) {
        return count - 3;
    }
    return index - 1;
}

// One coordinate of the three-node centroid. Widened to 64 bits: filtered values of a strong
// touch times the range would overflow 32 bits.
uint32_t centroidAxis(const uint64_t w[3], int first, uint32_t openRange, uint32_t pitch, int count,
                      uint32_t range) {
    // With no weight at all the middle node stands in: 2 + first is the result that node alone
    // would give, and the divisor of 1 avoids dividing by zero.
    const uint64_t sum = w[0] + w[1] + w[2];
    const uint64_t weighted = sum == 0 ? 2 + static_cast<uint64_t>(first)
                                       : w[0] * static_cast<uint64_t>(first + 1) +
                                             w[1] * static_cast<uint64_t>(first + 2) +
                                             w[2] * static_cast<uint64_t>(first + 3);
    const uint64_t divisor = sum == 0 ? 1 : sum;
    // Nodes count from 1 here and one pitch is taken off at the end. With range 800, pitch 42 and
    // 19 electrodes, all weight on node 5 gives 6 * 842 / 19 = 265, less 42 = 223. The subtraction
    // is signed so that a small result can fall below zero and be caught by the next test.
    const int64_t v = static_cast<int64_t>(weighted * (openRange + pitch) / divisor /
                                           static_cast<uint64_t>(std::max(count, 1))) -
                      static_cast<int64_t>(pitch);
    if (v <= 0 || range == 0) {
        return 0;
    }
    // Scaling uses the opening range but the limit is the current one: a point at 600 with the
    // width since lowered to 400 becomes 399, it is not rescaled.
    return static_cast<uint32_t>(std::min<int64_t>(v, static_cast<int64_t>(range) - 1));
}
} // namespace

// Adding n / 2 first rounds to the nearest whole unit: 480 over 11 electrodes is 485 / 11 = 44. A
// count of zero or less yields the full range instead of a division by zero.
uint32_t DetectionParams::pitch(int n, uint32_t range) {
    if (n <= 0) {
        return range;
    }
    return (static_cast<uint32_t>(n) / 2 + range) / static_cast<uint32_t>(n);
}

DetectionParams DetectionParams::opened(int xCh, int yCh, uint32_t threshold, int maxPoint,
                                        uint32_t width, uint32_t height) {
    DetectionParams p;
    p.xCh = std::clamp(xCh, 1, kMaxColumns);
    p.yCh = std::clamp(yCh, 1, kMaxRows);
    p.threshold = threshold;
    p.maxPoint = std::clamp(maxPoint, 1, kMaxPoints);
    p.width = p.openWidth = width;
    p.height = p.openHeight = height;
    p.pitchX = pitch(p.xCh, width);
    p.pitchY = pitch(p.yCh, height);
    return p;
}

// The counts are clamped again because params need not come from opened(), and every loop below
// indexes the node arrays by them. Pitches are taken as given.
TouchDetection::TouchDetection(const DetectionParams& params) : p_(params) {
    p_.xCh = std::clamp(p_.xCh, 1, kMaxColumns);
    p_.yCh = std::clamp(p_.yCh, 1, kMaxRows);
    ResetThresholds();
}

void TouchDetection::setParams(const DetectionParams& params) {
    p_.threshold = params.threshold;
    p_.maxPoint = params.maxPoint;
    p_.width = params.width;
    p_.height = params.height;
}

// The count is rebuilt over the whole table, so it agrees with the slots that survive a lowered
// limit.
void TouchDetection::changeSettings(const DetectionParams& params) {
    setParams(params);
    staticThreshold_ = p_.threshold;
    dynThreshold_ = p_.threshold;
    trackedCount_ = 0;
    for (size_t a = 0; a < kMaxPoints; ++a) {
        if (static_cast<int>(a) >= maxPoint()) {
            tracked_[a] = PointXY{};
            newPoints_[a] = PointXY{};
        }
        trackedCount_ += tracked_[a].valid() ? 1 : 0;
    }
}

// Clamped at each use because setParams stores the value as given, while the result bounds the
// indexing of both point tables.
int TouchDetection::maxPoint() const {
    return std::clamp(p_.maxPoint, 1, kMaxPoints);
}

void TouchDetection::ResetThresholds() {
    staticThreshold_ = p_.threshold;
    dynThreshold_ = p_.threshold;
    trackedCount_ = 0;
}

// The signal array has to be cleared too, since Delta averages it into the next frame. With sum
// and baseline equal, the matrix starts with no touch signal.
void TouchDetection::CaptureBaseline(const NodeArray& frame) {
    for (auto& a : arrays_) {
        a = NodeArray{};
    }
    accSum_ = NodeArray{};
    accCount_ = NodeArray{};
    arrays_[kSumCnt] = frame;
    arrays_[kBaseCnt] = frame;
    arrays_[kRelCnt] = frame;
    noise_ = 0;
    newPoints_.fill(PointXY{});
    tracked_.fill(PointXY{});
}

void TouchDetection::ProcessFrame(const NodeArray& frame) {
    setFrame(frame);
    Delta();
    Filter();
    PeakList();
    Points();
    BaselineRefresh(trackedCount_);
}

void TouchDetection::Delta() {
    NodeArray& sum = arrays_[kSumCnt];
    NodeArray& base = arrays_[kBaseCnt];
    NodeArray& det = arrays_[kDetCnt];
    arrays_[kRelCnt] = sum;
    uint64_t noiseSum = 0;
    uint32_t noiseCount = 0;
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            const uint32_t a = sum[r][c];
            const uint32_t b = base[r][c];
            uint32_t d = 0;
            if (a > b) {
                // Averaging with the previous frame's signal damps jumps: a steady rise of 100
                // reads 50, 75, 87 while the noise is 0. A node at or below its baseline drops to
                // 0 at once, without this decay.
                d = static_cast<uint32_t>((uint64_t{a - b} + det[r][c]) >> 1);
                // Still the threshold of the previous frame, as the new one is derived only at the
                // end. Stronger nodes stay out of the average so that a touch does not raise the
                // noise level.
                if (d < dynThreshold_ / 4) {
                    noiseSum += d;
                    ++noiseCount;
                }
            }
            det[r][c] = d;
        }
    }
    // The noise is known only after the whole matrix has been read, hence the second pass to
    // subtract it.
    noise_ = noiseCount == 0 ? 0 : static_cast<uint32_t>(noiseSum / noiseCount);
    uint32_t m = 0;
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            uint32_t& d = det[r][c];
            d = d > noise_ ? d - noise_ : 0;
            m = std::max(m, d);
        }
    }
    // The threshold follows the strongest node at three quarters of its excess: with a static 100
    // and a maximum of 500 it is 500 - 100 = 400. It never falls below the static value.
    dynThreshold_ = m <= p_.threshold ? p_.threshold : m - (m - p_.threshold) / 4;
}

void TouchDetection::Filter() {
    const NodeArray& det = arrays_[kDetCnt];
    // 64-bit weights: a node among many strong neighbours is multiplied up to 3 * 2^8 times.
    std::array<std::array<uint64_t, kMaxColumns>, kMaxRows> w{};
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            // The added 1 lets a node without signal still grow when its neighbours are strong.
            w[r][c] = 1 + uint64_t{det[r][c]};
        }
    }
    const uint32_t strong = dynThreshold_ / 4;
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            if (det[r][c] <= strong) {
                continue;
            }
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr;
                    const int cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= p_.yCh || cc >= p_.xCh) {
                        continue;
                    }
                    // Strength is judged on the untouched signal, so the scan order does not
                    // affect the product. For signal 500 and threshold 400, a lone node ends at
                    // 501 * 3 / 200 = 7, while the centre of nine such nodes reaches 501 * 768 /
                    // 200 = 1923 and passes the peak test.
                    w[rr][cc] *= (dr == 0 && dc == 0) ? 3 : 2;
                }
            }
        }
    }
    // A threshold below 2 would divide by zero: divide by at least 1.
    const uint64_t divisor = std::max<uint32_t>(dynThreshold_ / 2, 1);
    NodeArray& out = arrays_[kFilterCnt];
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            out[r][c] = static_cast<uint32_t>(std::min<uint64_t>(w[r][c] / divisor, UINT32_MAX));
        }
    }
}

void TouchDetection::PeakList() {
    const NodeArray& f = arrays_[kFilterCnt];
    peaks_.clear();
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            if (f[r][c] > dynThreshold_) {
                peaks_.push_back({f[r][c], c, r});
            }
        }
    }
    // Strongest first, so that a peak can only remove weaker or equal ones; equal values keep row,
    // then column order.
    std::stable_sort(peaks_.begin(), peaks_.end(),
                     [](const Peak& a, const Peak& b) { return a.value > b.value; });
    for (size_t i = 0; i < peaks_.size(); ++i) {
        // A removed peak must not remove others. With 900, 800 and 700 in columns 5, 6 and 7 of
        // one row, column 5 removes 6, and 7 survives.
        if (peaks_[i].value <= dynThreshold_) {
            continue;
        }
        for (size_t j = i + 1; j < peaks_.size(); ++j) {
            if (std::abs(peaks_[j].column - peaks_[i].column) < 2 &&
                std::abs(peaks_[j].row - peaks_[i].row) < 2) {
                peaks_[j].value = 0;
            }
        }
    }
}

void TouchDetection::Points() {
    newPoints_.fill(PointXY{});
    int taken = 0;
    for (const Peak& pk : peaks_) {
        if (taken >= maxPoint()) {
            break;
        }
        // Removed peaks are still in the list with value 0 and are passed over here. The points
        // therefore come out strongest first, which Track relies on when it starts from idle.
        if (pk.value > dynThreshold_) {
            newPoints_[static_cast<size_t>(taken++)] = Centroid(pk.column, pk.row);
        }
    }
    if (taken > 0) {
        Track();
        trackedCount_ = 0;
        for (int a = 0; a < maxPoint(); ++a) {
            trackedCount_ += tracked_[static_cast<size_t>(a)].valid() ? 1 : 0;
        }
    } else {
        // One frame without a peak ends every track; nothing is held over.
        tracked_.fill(PointXY{});
        trackedCount_ = 0;
    }
}

PointXY TouchDetection::Centroid(int column, int row) const {
    const NodeArray& f = arrays_[kFilterCnt];
    column = std::clamp(column, 0, p_.xCh - 1);
    row = std::clamp(row, 0, p_.yCh - 1);
    PointXY out;
    const int c0 = firstOfThree(column, p_.xCh);
    uint64_t w[3] = {};
    for (int i = 0; i < 3 && c0 + i < kMaxColumns; ++i) {
        w[i] = f[row][c0 + i];
    }
    out.x = centroidAxis(w, c0, p_.openWidth, p_.pitchX, p_.xCh, p_.width);
    const int r0 = firstOfThree(row, p_.yCh);
    for (int i = 0; i < 3; ++i) {
        // All three weights are written, zero included, because w still holds those of the x axis.
        w[i] = r0 + i < kMaxRows ? f[r0 + i][column] : 0;
    }
    out.y = centroidAxis(w, r0, p_.openHeight, p_.pitchY, p_.yCh, p_.height);
    return out;
}

void TouchDetection::Track() {
    const size_t n = static_cast<size_t>(maxPoint());
    PointTable& t = tracked_;
    PointTable& nw = newPoints_;
    bool anyValid = false;
    for (size_t a = 0; a < n; ++a) {
        if (!t[a].valid()) {
            t[a] = PointXY{};
        }
        anyValid = anyValid || t[a].valid();
    }
    if (!anyValid) {
        // After an idle period only the strongest point starts a track.
        t[0] = nw[0];
        return;
    }
    const uint32_t px = p_.pitchX;
    const uint32_t py = p_.pitchY;
    const auto near = [&](const PointXY& a, const PointXY& b) {
        return absDiff(a.x, b.x) < kTrackPitches * px && absDiff(a.y, b.y) < kTrackPitches * py;
    };
    // Matching needs the old positions while the table is being refilled. A track keeps its slot,
    // so its index stays the same from frame to frame.
    const PointTable prev = t;
    for (size_t a = 0; a < n; ++a) {
        t[a] = PointXY{};
    }
    for (size_t a = 0; a < n; ++a) {
        if (!prev[a].valid()) {
            continue;
        }
        uint64_t best = kNoCandidate;
        size_t bestIndex = n;
        for (size_t b = 0; b < n; ++b) {
            if (!nw[b].valid()) {
                continue;
            }
            const uint64_t dx = absDiff(prev[a].x, nw[b].x);
            const uint64_t dy = absDiff(prev[a].y, nw[b].y);
            // The starting value of best limits the reach whatever the pitch: straight along one
            // axis, 255 units (65025) qualify and 256 (65536) do not.
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                bestIndex = b;
            }
        }
        // The slot stays empty here; an unmatched new point may fill it further down.
        if (bestIndex == n || !near(prev[a], nw[bestIndex])) {
            continue;
        }
        const PointXY& to = nw[bestIndex];
        const uint32_t dx = absDiff(prev[a].x, to.x);
        const uint32_t dy = absDiff(prev[a].y, to.y);
        // The larger the step, the more the new position counts, so small jitter is held back and
        // fast moves catch up. With pitch 42, going from 100 towards 200 exceeds two pitches and
        // gives (100 * 3 + 200) / 4 = 125.
        uint32_t oldWeight = 15;
        uint32_t divisor = 16;
        if (dx > 3 * px || dy > 3 * py) {
            oldWeight = 2, divisor = 3;
        } else if (dx > 2 * px || dy > 2 * py) {
            oldWeight = 3, divisor = 4;
        } else if (dx > px || dy > py) {
            oldWeight = 6, divisor = 7;
        }
        t[a].x = (prev[a].x * oldWeight + to.x) / divisor;
        t[a].y = (prev[a].y * oldWeight + to.y) / divisor;
        // A used point is blanked so that no later slot follows it too; lower slots choose first.
        nw[bestIndex] = PointXY{};
    }
    for (size_t b = 0; b < n; ++b) {
        if (!nw[b].valid()) {
            continue;
        }
        // Leftover points close to a running track are taken as part of the same touch and must go
        // before free slots are filled, or they would start a second track.
        for (size_t a = 0; a < n; ++a) {
            if (t[a].valid() && near(t[a], nw[b])) {
                nw[b] = PointXY{};
                break;
            }
        }
    }
    for (size_t b = 0; b < n; ++b) {
        if (!nw[b].valid()) {
            continue;
        }
        for (size_t a = 0; a < n; ++a) {
            if (!t[a].valid()) {
                t[a] = nw[b];
                break;
            }
        }
    }
    // Only the first two slots are compared with each other, and slot 0 wins.
    if (n >= 2 && t[0].valid() && t[1].valid() && near(t[0], t[1])) {
        t[1] = PointXY{};
    }
}

void TouchDetection::BaselineRefresh(int trackedCount) {
    const NodeArray& sum = arrays_[kSumCnt];
    NodeArray& base = arrays_[kBaseCnt];
    for (int r = 0; r < p_.yCh; ++r) {
        for (int c = 0; c < p_.xCh; ++c) {
            // Any tracked point restarts the run for all nodes, keeping touched frames out of the
            // average. A zero reading only pauses its own node, so the baseline changes after 20
            // nonzero readings since the last touch or refresh.
            if (trackedCount > 0) {
                accSum_[r][c] = 0;
                accCount_[r][c] = 0;
            } else if (sum[r][c] != 0) {
                accSum_[r][c] += sum[r][c];
                ++accCount_[r][c];
            }
            if (accCount_[r][c] >= kRefreshFrames) {
                base[r][c] = accSum_[r][c] / accCount_[r][c];
                accSum_[r][c] = 0;
                accCount_[r][c] = 0;
            }
        }
    }
}

} // namespace orvix::screen
