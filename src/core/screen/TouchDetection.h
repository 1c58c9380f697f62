#pragma once
// Finding touch points in the frames of an electrode matrix: a baseline per node, the touch
// signal above it with the common noise removed, an adaptive threshold, a 3 x 3 emphasis
// filter, the strongest separated peaks, a three-node centroid per peak and frame-to-frame
// tracking with smoothing. No window and no thread: the panel test calls the steps in order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvix::screen {

inline constexpr int kMaxRows = 15;    // Y electrodes the node arrays hold
inline constexpr int kMaxColumns = 24; // X electrodes the node arrays hold
inline constexpr int kMaxNodes = kMaxRows * kMaxColumns;
inline constexpr int kMaxPoints = 10;
// A coordinate that holds no point.
inline constexpr uint32_t kNoPoint = 0xFFFF;

// One value per node, row = Y electrode, column = X electrode.
using NodeArray = std::array<std::array<uint32_t, kMaxColumns>, kMaxRows>;

enum NodeArrayIndex { kSumCnt = 0, kBaseCnt, kRelCnt, kDetCnt, kFilterCnt, kNodeArrayCount };
// The names the panel test offers for display, by index.
inline constexpr std::array<std::string_view, kNodeArrayCount> kNodeArrayNames = {
    "SumCNT", "BaseCNT", "RelCNT", "DetCNT", "FilterCNT"};

struct PointXY {
    uint32_t x = kNoPoint;
    uint32_t y = kNoPoint;
    bool valid() const { return x != kNoPoint && y != kNoPoint; }
    bool operator==(const PointXY&) const = default;
};
using PointTable = std::array<PointXY, kMaxPoints>;

struct Peak {
    uint32_t value;
    int column;
    int row;
};

// The inputs the detection takes from the panel test's settings.
struct DetectionParams {
    int xCh = 19;             // X electrodes in use
    int yCh = 11;             // Y electrodes in use (the working count)
    uint32_t threshold = 100; // the static threshold ("Threshod")
    int maxPoint = 1;         // most points tracked, 1..10
    uint32_t width = 800;     // current coordinate range, for the clamp
    uint32_t height = 400;
    uint32_t openWidth = 800; // the range copied when the test opened, for the scaling
    uint32_t openHeight = 400;
    uint32_t pitchX = 42; // coordinate width of one electrode
    uint32_t pitchY = 36;

    // (n / 2 + range) / n, the coordinate width of one of n electrodes.
    static uint32_t pitch(int n, uint32_t range);
    // Takes the counts and ranges, keeps the counts inside the node arrays and derives the
    // pitches from them, as the panel test does when it opens.
    static DetectionParams opened(int xCh, int yCh, uint32_t threshold, int maxPoint,
                                  uint32_t width, uint32_t height);
};

class TouchDetection {
public:
    explicit TouchDetection(const DetectionParams& params = {});

    // Settings edited while the test runs: threshold, MaxPoint and the clamp range. The
    // counts, pitches and the opening range stay.
    void setParams(const DetectionParams& params);
    // The user changed the settings: setParams, both thresholds start again at Threshod, and
    // tracked points beyond a lowered MaxPoint are dropped (Track only looks at the first
    // MaxPoint entries, so they would otherwise stay on screen for good).
    void changeSettings(const DetectionParams& params);
    const DetectionParams& params() const { return p_; }

    void ResetThresholds();
    void CaptureBaseline(const NodeArray& frame);
    // SumCNT = frame, then Delta, Filter, PeakList, Points and BaselineRefresh.
    void ProcessFrame(const NodeArray& frame);

    // The steps on their own, for a caller that runs them one at a time.
    void setFrame(const NodeArray& frame) { arrays_[kSumCnt] = frame; }
    void Delta();
    void Filter();
    void PeakList();
    void Points();
    void BaselineRefresh(int trackedCount);

    // Coordinates of the peak at (column, row) from the filtered values.
    PointXY Centroid(int column, int row) const;
    // Merges the new points into the tracked table.
    void Track();

    const NodeArray& array(int index) const { return arrays_[static_cast<size_t>(index)]; }
    NodeArray& array(int index) { return arrays_[static_cast<size_t>(index)]; }
    uint32_t staticThreshold() const { return staticThreshold_; }
    uint32_t dynamicThreshold() const { return dynThreshold_; }
    uint32_t noise() const { return noise_; }
    const std::vector<Peak>& peaks() const { return peaks_; }
    const PointTable& newPoints() const { return newPoints_; }
    PointTable& newPoints() { return newPoints_; }
    const PointTable& tracked() const { return tracked_; }
    PointTable& tracked() { return tracked_; }
    int trackedCount() const { return trackedCount_; }
    void setDynamicThreshold(uint32_t t) { dynThreshold_ = t; }

private:
    int maxPoint() const;

    DetectionParams p_;
    std::array<NodeArray, kNodeArrayCount> arrays_{};
    NodeArray accSum_{};
    NodeArray accCount_{};
    uint32_t noise_ = 0;
    uint32_t staticThreshold_ = 100;
    uint32_t dynThreshold_ = 100;
    std::vector<Peak> peaks_;
    PointTable newPoints_{};
    PointTable tracked_{};
    int trackedCount_ = 0;
};

} // namespace orvix::screen
