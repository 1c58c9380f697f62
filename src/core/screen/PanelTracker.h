#pragma once
// The panel test's detection driven frame by frame without a worker (command line, replay,
// benchmarks), and the measure of how well it finds known touches: position error, stationary
// jitter, ghost points and missed frames.
#include "core/screen/PanelFrame.h"
#include "core/screen/TouchDetection.h"
#include "core/screen/VexaSetting.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::screen {

class PanelTracker {
public:
    explicit PanelTracker(const VexaSetting& setting);

    // One polled frame (the reply after its '$'). The first whole frame is the baseline; each
    // later one runs the whole detection. A frame that is not whole (FrameCheck) is dropped and
    // counted. True when the frame was processed.
    bool feed(std::string_view text);
    void restart() { baselined_ = false; }
    uint64_t droppedFrames() const { return dropped_; }

    const VexaSetting& setting() const { return setting_; }
    const TouchDetection& detection() const { return det_; }
    int maxPoint() const { return det_.params().maxPoint; }

private:
    VexaSetting setting_;
    FrameLayout layout_;
    TouchDetection det_;
    NodeArray frame_{};
    bool baselined_ = false;
    uint64_t dropped_ = 0;
};

// A finger that is down, in the panel test's coordinate units.
struct TruePoint {
    int finger = 0;
    double x = 0;
    double y = 0;
};

struct QualitySummary {
    uint64_t frames = 0;
    uint64_t touchFrames = 0;   // frames with a finger down
    uint64_t fingerFrames = 0;  // fingers down, summed over the frames
    uint64_t matched = 0;       // finger-frames matched one to one with a point within two pitches
    uint64_t missedFingers = 0; // finger-frames without a matched point
    double missRate = 0;        // missedFingers / fingerFrames
    double meanError = 0;       // in pitches, over the matched finger-frames
    double p95Error = 0;        // in pitches
    double meanErrorUnits = 0;
    double p95ErrorUnits = 0;
    double meanEdgeError = 0;     // fingers within a pitch of the border, in pitches
    double meanInteriorError = 0; // the others
    double meanMovingError = 0;   // fingers that moved since the last frame
    double meanStillError = 0;
    uint64_t edgeMatched = 0, interiorMatched = 0, movingMatched = 0, stillMatched = 0;
    double jitter = 0;           // standard deviation of a still finger's point, in units
    bool jitterMeasured = false; // some finger stood still long enough to measure it
    // Points matched to no finger, after the release lag: while no finger is down, and beyond
    // the matched ones while fingers are down.
    uint64_t ghostPoints = 0;
    uint64_t ghostPointsWhileTouching = 0; // the part of ghostPoints while fingers were down
    uint64_t releaseLagPoints = 0; // unmatched points in the few frames after a finger lifted
    uint64_t missedFrames = 0;     // frames in which at least one finger was missed
};

class TrackQuality {
public:
    TrackQuality(uint32_t pitchX, uint32_t pitchY, uint32_t width, uint32_t height);

    // One frame: the tracked points (the first maxPoint entries) against the fingers down.
    // Fingers and points are paired one to one, nearest pairs first; a pair more than two
    // pitches apart is no match.
    void add(const PointTable& tracked, int maxPoint, const std::vector<TruePoint>& truth);
    QualitySummary summary() const;
    // "frames ... mean error ..." lines for people, or one JSON object. A figure with nothing
    // to measure reads "not measured" (null in JSON).
    static std::string text(const QualitySummary& s);
    static std::string json(const QualitySummary& s);

private:
    struct Still {
        double x = 0, y = 0; // the true position it holds
        uint64_t frames = 0;
        std::vector<std::pair<double, double>> points;
    };
    void closeStill(Still& s);

    double pitchX_, pitchY_, width_, height_;
    QualitySummary s_;
    std::vector<double> errors_;
    std::vector<double> errorsUnits_;
    double edgeSum_ = 0, interiorSum_ = 0, movingSum_ = 0, stillSum_ = 0;
    std::map<int, Still> still_;
    uint64_t sinceRelease_ = UINT64_MAX / 2; // frames since a finger last lifted
    double jitterSum_ = 0;
    uint64_t jitterN_ = 0;
};

} // namespace orvix::screen
