#pragma once
// One draw pass of the multi-line chart: trimming, automatic range, the derived layout and
// the drawing itself onto a ChartCanvas, plus the two measuring markers.
#include "core/graph/ChartCanvas.h"
#include "core/graph/ChartTypes.h"
#include "core/graph/MLineChartData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace orvix::graph {

// Fixed style of the chart.
namespace chart_style {
inline constexpr Argb kBackground = rgb(255, 255, 255);
inline constexpr Argb kAxis = rgb(0, 0, 0);
inline constexpr int kAxisWidth = 2;
inline constexpr Argb kGrid = rgb(128, 128, 128);
inline constexpr Argb kFineGrid = rgb(216, 221, 111);
inline constexpr Argb kSampleAxis = rgb(200, 200, 200);
inline constexpr Argb kLabelText = rgb(100, 100, 100);
inline constexpr Argb kRangeText = rgb(0, 0, 255);
inline constexpr Argb kMarker = rgb(255, 0, 0);
inline constexpr int kMarginLeft = 65;
inline constexpr int kMarginTop = 20;
inline constexpr int kMarginRight = 10;
inline constexpr int kMarginBottom = 20;
inline constexpr int kMinSampleExtent = 10;
inline constexpr const char* kFontName = "Arial Rounded MT Bold";
inline constexpr int kFontHeight = 13;
} // namespace chart_style

inline constexpr const char* kValueLabelFormat = "%.0f";
inline constexpr const char* kSampleCaptionFormat = "(Min:%d~Max:%d ,Current:%d/Limit:%d)";
inline constexpr const char* kRangeCaptionFormat = "(Range : %.0f, gap:%d)";
inline constexpr const char* kThresholdTag = "<TH";
inline constexpr const char* kChannelTagFormat = "<%d";

struct ChartPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ChartPoint&) const = default;
};

// The two measuring markers and the click state that places them.
struct ChartMarkers {
    std::array<ChartPoint, 2> marker{}; // (0, 0) = not placed
    int clickState = 0;                 // 0..3

    // Pointer moved to (x, y); true when a marker changed.
    bool onMouseMove(int x, int y);
    // Left button pressed; true when a marker changed.
    bool onLeftClick();
};

// The values a draw pass derives from the settings, the sample count and the client size.
struct ChartGeometry {
    int left = 0, top = 0, right = 0, bottom = 0;
    int plotWidth = 0, plotHeight = 0, centreY = 0;
    int64_t end = 0;     // min(xMax, count)
    int64_t xExtent = 0; // end, at least the smallest extent
    double xScale = 0;
    double yLow = 0, yHigh = 0, ySpan = 0, yScale = 0, mid = 0;
    int32_t xMin = 0;
    uint32_t dotSize = 1;
    // Samples dropped from the front since the columns were last laid out afresh. While the
    // chart scrolls, every sample keeps the pixel column it was first given (so a scrolled
    // picture is the old one moved by whole pixels); 0 is the plain layout.
    int64_t phase = 0;

    // Row of a value inside the value range.
    int rowOf(double v) const;
    // Column of sample j.
    int columnOf(int64_t j) const;
    // Column of the sample at position u of the plain layout (u = 0 is sample xMin).
    int columnAt(int64_t u) const;
    // Column of the sample axis line, at the end of the samples shown.
    int sampleAxisX() const;
};

// Pixel coordinate of a double, truncated toward zero and kept inside a sane range.
inline int toPixel(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double kFar = 1 << 24;
    return static_cast<int>(std::trunc(std::clamp(v, -kFar, kFar)));
}

inline int ChartGeometry::rowOf(double v) const {
    return toPixel(centreY + (mid - v) * yScale);
}

inline int ChartGeometry::columnAt(int64_t u) const {
    return toPixel((left + 1) + static_cast<double>(u) * dotSize * xScale);
}

inline int ChartGeometry::sampleAxisX() const {
    return toPixel(left +
                   static_cast<double>(end) * (plotWidth - 25) / static_cast<double>(xExtent));
}

inline int ChartGeometry::columnOf(int64_t j) const {
    if (phase == 0) {
        return columnAt(j - xMin);
    }
    return columnAt(phase + j - xMin) - columnAt(phase) + left + 1;
}

class LaneRowCache;

ChartGeometry computeChartGeometry(const MLineChartData& data, uint32_t count, int width,
                                   int height);

struct ChartPassInput {
    int width = 0;
    int height = 0;
    bool live = false; // live polling: thin samples that share a pixel column
    ChartMarkers markers;
    ChannelColors colors = kDefaultChannelColors;
    int64_t phase = 0; // see ChartGeometry::phase
    // Rows of the chart's samples kept between its passes (none: worked out in the pass).
    LaneRowCache* rowCache = nullptr;
};

// Runs the whole pass: Trim, AutoRange, layout, background, sample axis, value grid, axes
// and series, in that order. UI thread (it trims the buffer).
ChartGeometry drawChart(MLineChartData& data, ChartCanvas& canvas, const ChartPassInput& in);

// The two halves of a pass. prepareChart trims, follows the range and lays out (UI thread);
// renderChart draws the picture of that layout, only inside clip when it is not empty.
ChartGeometry prepareChart(MLineChartData& data, const ChartPassInput& in);
void renderChart(const MLineChartData& data, ChartCanvas& canvas, const ChartPassInput& in,
                 const ChartGeometry& g, const ChartRect& clip = {});

// The text under the plot's right end, naming the samples shown.
std::string sampleCaption(const MLineChartData& data, const ChartGeometry& g);
// Half-width of the widest series dot (the threshold line's).
inline constexpr int kWidestDotHalf = 2;

} // namespace orvix::graph
