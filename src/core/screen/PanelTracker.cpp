#include "core/screen/PanelTracker.h"
#include "core/util/Format.h"

#include <algorithm>
#include <cmath>

namespace orvix::screen {

namespace {
// A finger counts as found when a point lies within this many pitches of it.
constexpr double kFoundPitches = 2.0;
// A still finger's first frames belong to the tracker settling, not to its jitter.
constexpr uint64_t kSettleFrames = 30;
constexpr uint64_t kMinStillSamples = 10;
// Points this many frames after the last finger lifted are the signal fading, not ghosts: the
// delta halves frame by frame, so a release takes two or three frames to vanish.
constexpr uint64_t kReleaseLagFrames = 5;

double mean(double sum, uint64_t n) {
    return n == 0 ? 0 : sum / static_cast<double>(n);
}
} // namespace

PanelTracker::PanelTracker(const VexaSetting& setting)
    : setting_(setting), layout_(FrameLayout::of(setting)),
      det_(DetectionParams::opened(setting.xCh, setting.workingYCh(), setting.threshold,
                                   setting.maxPoint, setting.width, setting.height)) {}

bool PanelTracker::feed(std::string_view text) {
    FrameDecode(text, layout_, frame_);
    if (!baselined_) {
        det_.ResetThresholds();
        det_.CaptureBaseline(frame_);
        baselined_ = true;
        return false;
    }
    det_.ProcessFrame(frame_);
    return true;
}

TrackQuality::TrackQuality(uint32_t pitchX, uint32_t pitchY, uint32_t width, uint32_t height)
    : pitchX_(std::max<uint32_t>(pitchX, 1)), pitchY_(std::max<uint32_t>(pitchY, 1)), width_(width),
      height_(height) {}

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
    const int n = std::clamp(maxPoint, 1, kMaxPoints);
    if (truth.empty()) {
        ++sinceTouch_;
        uint64_t& count = sinceTouch_ <= kReleaseLagFrames ? s_.releaseLagPoints : s_.ghostPoints;
        for (int a = 0; a < n; ++a) {
            count += tracked[static_cast<size_t>(a)].valid() ? 1 : 0;
        }
    } else {
        ++s_.touchFrames;
        sinceTouch_ = 0;
    }
    bool missed = false;
    std::map<int, Still> next;
    for (const TruePoint& t : truth) {
        double best = 1e30;
        const PointXY* bestPoint = nullptr;
        for (int a = 0; a < n; ++a) {
            const PointXY& p = tracked[static_cast<size_t>(a)];
            if (!p.valid()) {
                continue;
            }
            const double dx = (p.x - t.x) / pitchX_;
            const double dy = (p.y - t.y) / pitchY_;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                bestPoint = &p;
            }
        }
        Still st;
        const auto prev = still_.find(t.finger);
        const bool moving = prev == still_.end() || std::abs(prev->second.x - t.x) > 0.01 ||
                            std::abs(prev->second.y - t.y) > 0.01;
        if (!moving) {
            st = std::move(prev->second);
        } else if (prev != still_.end()) {
            closeStill(prev->second);
        }
        st.x = t.x;
        st.y = t.y;
        ++st.frames;
        if (bestPoint == nullptr || best > kFoundPitches) {
            missed = true;
        } else {
            ++s_.matched;
            errors_.push_back(best);
            errorsUnits_.push_back(std::hypot(bestPoint->x - t.x, bestPoint->y - t.y));
            const bool edge =
                t.x < pitchX_ || t.y < pitchY_ || t.x > width_ - pitchX_ || t.y > height_ - pitchY_;
            (edge ? edgeSum_ : interiorSum_) += best;
            ++(edge ? edgeN_ : interiorN_);
            (moving ? movingSum_ : stillSum_) += best;
            ++(moving ? movingN_ : stillN_);
            if (!moving && st.frames > kSettleFrames) {
                st.points.emplace_back(bestPoint->x, bestPoint->y);
            }
        }
        next[t.finger] = std::move(st);
    }
    for (auto& [id, s] : still_) {
        if (!next.contains(id)) {
            closeStill(s);
        }
    }
    still_ = std::move(next);
    s_.missedFrames += missed ? 1 : 0;
}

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
    s.meanEdgeError = mean(edgeSum_, edgeN_);
    s.meanInteriorError = mean(interiorSum_, interiorN_);
    s.meanMovingError = mean(movingSum_, movingN_);
    s.meanStillError = mean(stillSum_, stillN_);
    s.jitter = std::sqrt(mean(copy.jitterSum_, copy.jitterN_));
    return s;
}

std::string TrackQuality::text(const QualitySummary& s) {
    return strFormat("frames: %llu (%llu with a finger down)\n"
                     "mean error: %.3f pitch (%.1f units)\n"
                     "95th percentile error: %.3f pitch (%.1f units)\n"
                     "mean error at the edges: %.3f pitch, inside: %.3f pitch\n"
                     "mean error moving: %.3f pitch, still: %.3f pitch\n"
                     "stationary jitter: %.2f units\n"
                     "ghost points: %llu (and %llu in the frames right after a release)\n"
                     "missed frames: %llu\n",
                     static_cast<unsigned long long>(s.frames),
                     static_cast<unsigned long long>(s.touchFrames), s.meanError, s.meanErrorUnits,
                     s.p95Error, s.p95ErrorUnits, s.meanEdgeError, s.meanInteriorError,
                     s.meanMovingError, s.meanStillError, s.jitter,
                     static_cast<unsigned long long>(s.ghostPoints),
                     static_cast<unsigned long long>(s.releaseLagPoints),
                     static_cast<unsigned long long>(s.missedFrames));
}

std::string TrackQuality::json(const QualitySummary& s) {
    return strFormat("{\"frames\":%llu,\"touchFrames\":%llu,\"meanErrorPitch\":%.4f,"
                     "\"p95ErrorPitch\":%.4f,\"meanErrorUnits\":%.2f,\"p95ErrorUnits\":%.2f,"
                     "\"meanEdgeErrorPitch\":%.4f,\"meanInteriorErrorPitch\":%.4f,"
                     "\"meanMovingErrorPitch\":%.4f,\"meanStillErrorPitch\":%.4f,"
                     "\"jitterUnits\":%.3f,\"ghostPoints\":%llu,\"releaseLagPoints\":%llu,"
                     "\"missedFrames\":%llu}",
                     static_cast<unsigned long long>(s.frames),
                     static_cast<unsigned long long>(s.touchFrames), s.meanError, s.p95Error,
                     s.meanErrorUnits, s.p95ErrorUnits, s.meanEdgeError, s.meanInteriorError,
                     s.meanMovingError, s.meanStillError, s.jitter,
                     static_cast<unsigned long long>(s.ghostPoints),
                     static_cast<unsigned long long>(s.releaseLagPoints),
                     static_cast<unsigned long long>(s.missedFrames));
}

} // namespace orvix::screen
