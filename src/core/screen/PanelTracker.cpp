/*
 * Runs polled frames through the touch detection in the caller's own call and, separately, scores
 * tracked points against known finger positions. A frame is checked and decoded, then becomes
 * either the baseline or one detection step. The scoring side takes a point table and the true
 * fingers once per frame, in frame order, since stillness and release lag are judged against the
 * frame before. It pairs fingers with points, adds to running sums and error lists, and a summary
 * later turns those into means, percentiles and jitter for text or JSON.
 */
#include "core/screen/PanelTracker.h"
#include "core/util/Format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace orvix::screen {

namespace {
// A finger counts as found when a point lies within this many pitches of it.
constexpr double kFoundPitches = 2.0;
// A still finger's first frames belong to the tracker settling, not to its jitter.
constexpr uint64_t kSettleFrames = 30;
// A shorter run is left out of the jitter. Samples start with the 31st frame in one place, so a
// finger must hold still for at least 40 frames before it counts.
constexpr uint64_t kMinStillSamples = 10;
// Points this many frames after the last finger lifted are the signal fading, not ghosts: the
// delta halves frame by frame, so a release takes two or three frames to vanish.
constexpr uint64_t kReleaseLagFrames = 5;

// No samples give 0 instead of a division by zero; the count, not the value, tells whether
// anything was measured.
double mean(double sum, uint64_t n) {
    return n == 0 ? 0 : sum / static_cast<double>(n);
}
} // namespace

PanelTracker::PanelTracker(const VexaSetting& setting)
    : setting_(setting), layout_(FrameLayout::of(setting)),
      det_(DetectionParams::opened(setting.xCh, setting.workingYCh(), setting.threshold,
                                   setting.maxPoint, setting.width, setting.height)) {}

bool PanelTracker::feed(std::string_view text) {
    // Checking comes before decoding, so a refused frame leaves frame_, the baseline and the
    // detection as they were.
    if (FrameCheck(text, layout_) != FrameFault::None) {
        ++dropped_;
        return false;
    }
    FrameDecode(text, layout_, frame_);
    // The baseline frame also returns false although it was whole; only droppedFrames() tells it
    // from a refused one. After restart() the next whole frame lands here again.
    if (!baselined_) {
        det_.ResetThresholds();
        det_.CaptureBaseline(frame_);
        baselined_ = true;
        return false;
    }
    det_.ProcessFrame(frame_);
    return true;
}

// The pitches divide every distance, so a pitch of 0 is raised to 1.
TrackQuality::TrackQuality(uint32_t pitchX, uint32_t pitchY, uint32_t width, uint32_t height)
    : pitchX_(std::max<uint32_t>(pitchX, 1)), pitchY_(std::max<uint32_t>(pitchY, 1)), width_(width),
      height_(height) {}

// Adds the squared distances of one run's samples from that run's own mean, so a constant offset
// from the finger is error but not jitter. Ten samples alternating between x = 100 and x = 102
// have mean 101 and add 1 each, which gives a jitter of 1 unit.
void TrackQuality::closeStill(Still& s) {
    if (s.points.size() < kMinStillSamples) {
        return;
    }
    double mx = 0, my = 0;
    for (const auto& [x, y] : s.points) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(s.points.size());
    my /= static_cast<double>(s.points.size());
    for (const auto& [x, y] : s.points) {
        jitterSum_ += (x - mx) * (x - mx) + (y - my) * (y - my);
        ++jitterN_;
    }
}

void TrackQuality::add(const PointTable& tracked, int maxPoint,
                       const std::vector<TruePoint>& truth) {
    ++s_.frames;
    // A maxPoint of 0 still looks at one entry, and none reads past the table. Entries from n on
    // count neither as matches nor as ghosts.
    const int n = std::clamp(maxPoint, 1, kMaxPoints);
    // A finger that was down and is not any more has just lifted: its point fades for a few
    // frames whether or not other fingers stay down.
    bool released = false;
    // still_ still holds the fingers of the previous frame here, as it is replaced only at the end
    // of this method.
    for (const auto& entry : still_) {
        const int id = entry.first;
        released = released || std::none_of(truth.begin(), truth.end(),
                                            [id](const TruePoint& t) { return t.finger == id; });
    }
    // The release frame itself is number 1, so with a lag of 5 it and the next four are excused.
    // The large start value keeps points seen before any release from being excused.
    sinceRelease_ = released ? 1 : sinceRelease_ + 1;
    if (!truth.empty()) {
        ++s_.touchFrames;
        s_.fingerFrames += truth.size();
    }

    // Every finger-point pair within reach, nearest first; each finger and each point is taken
    // at most once, so one point never answers for two fingers.
    struct Pair {
        double distance;
        size_t finger;
        int point;
    };
    std::vector<Pair> pairs;
    for (size_t f = 0; f < truth.size(); ++f) {
        for (int a = 0; a < n; ++a) {
            const PointXY& p = tracked[static_cast<size_t>(a)];
            if (!p.valid()) {
                continue;
            }
            // Each axis is scaled by its own pitch: with pitches of 50 and 40, an offset of 50
            // across and 40 down is 1 in each, a distance of about 1.41 pitches.
            const double dx = (p.x - truth[f].x) / pitchX_;
            const double dy = (p.y - truth[f].y) / pitchY_;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d <= kFoundPitches) {
                pairs.push_back({d, f, a});
            }
        }
    }
    // Stable, so equal distances keep finger order and then point order, and the same input gives
    // the same pairing.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<int> pointOf(truth.size(), -1);
    std::vector<double> distanceOf(truth.size(), 0);
    std::array<bool, kMaxPoints> pointUsed{};
    // With fingers at 0 and 1 and points at 0.9 and 1.5 on one line, the second finger takes the
    // point at 0.9 first (0.1 away), leaving the first finger the point at 1.5. Going finger by
    // finger would have given the first finger the nearer point.
    for (const Pair& p : pairs) {
        if (pointOf[p.finger] < 0 && !pointUsed[static_cast<size_t>(p.point)]) {
            pointOf[p.finger] = p.point;
            distanceOf[p.finger] = p.distance;
            pointUsed[static_cast<size_t>(p.point)] = true;
        }
    }
    uint64_t unmatched = 0;
    for (int a = 0; a < n; ++a) {
        const bool ghost =
            tracked[static_cast<size_t>(a)].valid() && !pointUsed[static_cast<size_t>(a)];
        unmatched += ghost ? 1 : 0;
    }
    if (sinceRelease_ <= kReleaseLagFrames) {
        s_.releaseLagPoints += unmatched;
    } else {
        s_.ghostPoints += unmatched;
        s_.ghostPointsWhileTouching += truth.empty() ? 0 : unmatched;
    }

    bool missed = false;
    // Built afresh each frame, so a lifted finger drops out and starts a new run if it returns.
    std::map<int, Still> next;
    for (size_t f = 0; f < truth.size(); ++f) {
        const TruePoint& t = truth[f];
        Still st;
        const auto prev = still_.find(t.finger);
        // A finger without an entry from the last frame counts as moving, so its landing frame
        // goes into the moving error.
        const bool moving = prev == still_.end() || std::abs(prev->second.x - t.x) > 0.01 ||
                            std::abs(prev->second.y - t.y) > 0.01;
        if (!moving) {
            // Moving the entry out carries its frame count and samples on. The emptied original is
            // not closed below, because the same finger is in next by then.
            st = std::move(prev->second);
        } else if (prev != still_.end()) {
            closeStill(prev->second);
        }
        st.x = t.x;
        st.y = t.y;
        // Missed frames count towards settling too; only the sample needs a match.
        ++st.frames;
        if (pointOf[f] < 0) {
            missed = true;
            ++s_.missedFingers;
        } else {
            const PointXY& point = tracked[static_cast<size_t>(pointOf[f])];
            const double best = distanceOf[f];
            ++s_.matched;
            errors_.push_back(best);
            errorsUnits_.push_back(std::hypot(point.x - t.x, point.y - t.y));
            // With a pitch of 50 and a width of 800, x below 50 or above 750 is an edge. Only
            // matched fingers are sorted into edge or interior.
            const bool edge =
                t.x < pitchX_ || t.y < pitchY_ || t.x > width_ - pitchX_ || t.y > height_ - pitchY_;
            (edge ? edgeSum_ : interiorSum_) += best;
            ++(edge ? s_.edgeMatched : s_.interiorMatched);
            (moving ? movingSum_ : stillSum_) += best;
            ++(moving ? s_.movingMatched : s_.stillMatched);
            if (!moving && st.frames > kSettleFrames) {
                st.points.emplace_back(point.x, point.y);
            }
        }
        next[t.finger] = std::move(st);
    }
    // Fingers that moved were closed in the loop above; this closes the runs of those that lifted,
    // before still_ is overwritten.
    for (auto& [id, s] : still_) {
        if (!next.contains(id)) {
            closeStill(s);
        }
    }
    still_ = std::move(next);
    s_.missedFrames += missed ? 1 : 0;
}

// Can be called in the middle of a recording: runs still open are closed on a copy, so they count
// here and yet continue undisturbed.
QualitySummary TrackQuality::summary() const {
    QualitySummary s = s_;
    TrackQuality copy = *this;
    for (auto& [id, st] : copy.still_) {
        copy.closeStill(st);
    }
    const auto percentile95 = [](std::vector<double> v) {
        if (v.empty()) {
            return 0.0;
        }
        // 50 errors give index 47, the 48th smallest; 10 give index 9, the largest. The list is
        // taken by value because nth_element reorders it.
        const size_t k = std::min(v.size() - 1, static_cast<size_t>(0.95 * v.size()));
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
        return v[k];
    };
    double sum = 0, sumUnits = 0;
    for (size_t i = 0; i < errors_.size(); ++i) {
        sum += errors_[i];
        sumUnits += errorsUnits_[i];
    }
    s.meanError = mean(sum, errors_.size());
    s.meanErrorUnits = mean(sumUnits, errorsUnits_.size());
    s.p95Error = percentile95(errors_);
    s.p95ErrorUnits = percentile95(errorsUnits_);
    s.meanEdgeError = mean(edgeSum_, s.edgeMatched);
    s.meanInteriorError = mean(interiorSum_, s.interiorMatched);
    s.meanMovingError = mean(movingSum_, s.movingMatched);
    s.meanStillError = mean(stillSum_, s.stillMatched);
    // Taken from the copy, which includes the runs just closed; the member's own count would miss
    // them.
    s.jitterMeasured = copy.jitterN_ > 0;
    s.jitter = std::sqrt(mean(copy.jitterSum_, copy.jitterN_));
    s.missRate = s.fingerFrames == 0
                     ? 0
                     : static_cast<double>(s.missedFingers) / static_cast<double>(s.fingerFrames);
    return s;
}

namespace {
constexpr std::string_view kNotMeasured = "not measured";
// %llu needs exactly unsigned long long, while uint64_t may be a different type of the same size.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}
// `format` applied to the value, or "not measured" when nothing was there to measure.
std::string measured(bool has, const char* format, double v) {
    return has ? strFormat(format, v) : std::string(kNotMeasured);
}
// null goes in without quotes, so a reader sees a missing number and not a string.
std::string jsonNumber(bool has, const char* format, double v) {
    return has ? strFormat(format, v) : std::string("null");
}
} // namespace

std::string TrackQuality::text(const QualitySummary& s) {
    const bool any = s.matched > 0;
    const auto pitch = [](uint64_t n, double v) { return measured(n > 0, "%.3f pitch", v); };
    // The strings behind the c_str() pointers are temporaries that live until this whole
    // expression ends, long enough for the formatting.
    return strFormat("frames: %llu (%llu with a finger down, %llu finger-frames)\n"
                     "missed: %llu finger-frames, miss rate %s\n"
                     "mean error: %s\n"
                     "95th percentile error: %s\n"
                     "mean error at the edges: %s, inside: %s\n"
                     "mean error moving: %s, still: %s\n"
                     "stationary jitter: %s\n"
                     "ghost points: %llu (%llu of them while fingers were down; and %llu in the "
                     "frames right after a release)\n"
                     "missed frames: %llu\n",
                     ull(s.frames), ull(s.touchFrames), ull(s.fingerFrames), ull(s.missedFingers),
                     measured(s.fingerFrames > 0, "%.1f%%", 100.0 * s.missRate).c_str(),
                     measured(any, "%.3f pitch", s.meanError).c_str(),
                     measured(any, "%.3f pitch", s.p95Error).c_str(),
                     pitch(s.edgeMatched, s.meanEdgeError).c_str(),
                     pitch(s.interiorMatched, s.meanInteriorError).c_str(),
                     pitch(s.movingMatched, s.meanMovingError).c_str(),
                     pitch(s.stillMatched, s.meanStillError).c_str(),
                     measured(s.jitterMeasured, "%.2f units", s.jitter).c_str(), ull(s.ghostPoints),
                     ull(s.ghostPointsWhileTouching), ull(s.releaseLagPoints), ull(s.missedFrames));
}

// missRate stays a fraction here, where the text shows a percentage: 0.125 prints as 0.1250 here
// and 12.5% there. The errors in units appear only in this form.
std::string TrackQuality::json(const QualitySummary& s) {
    const bool any = s.matched > 0;
    return strFormat(
        "{\"frames\":%llu,\"touchFrames\":%llu,\"fingerFrames\":%llu,\"matched\":%llu,"
        "\"missedFingers\":%llu,\"missRate\":%s,\"meanErrorPitch\":%s,\"p95ErrorPitch\":%s,"
        "\"meanErrorUnits\":%s,\"p95ErrorUnits\":%s,\"meanEdgeErrorPitch\":%s,"
        "\"meanInteriorErrorPitch\":%s,\"meanMovingErrorPitch\":%s,\"meanStillErrorPitch\":%s,"
        "\"jitterUnits\":%s,\"ghostPoints\":%llu,\"ghostPointsWhileTouching\":%llu,"
        "\"releaseLagPoints\":%llu,\"missedFrames\":%llu}",
        ull(s.frames), ull(s.touchFrames), ull(s.fingerFrames), ull(s.matched),
        ull(s.missedFingers), jsonNumber(s.fingerFrames > 0, "%.4f", s.missRate).c_str(),
        jsonNumber(any, "%.4f", s.meanError).c_str(), jsonNumber(any, "%.4f", s.p95Error).c_str(),
        jsonNumber(any, "%.2f", s.meanErrorUnits).c_str(),
        jsonNumber(any, "%.2f", s.p95ErrorUnits).c_str(),
        jsonNumber(s.edgeMatched > 0, "%.4f", s.meanEdgeError).c_str(),
        jsonNumber(s.interiorMatched > 0, "%.4f", s.meanInteriorError).c_str(),
        jsonNumber(s.movingMatched > 0, "%.4f", s.meanMovingError).c_str(),
        jsonNumber(s.stillMatched > 0, "%.4f", s.meanStillError).c_str(),
        jsonNumber(s.jitterMeasured, "%.3f", s.jitter).c_str(), ull(s.ghostPoints),
        ull(s.ghostPointsWhileTouching), ull(s.releaseLagPoints), ull(s.missedFrames));
}

} // namespace orvix::screen
