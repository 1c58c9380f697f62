#pragma once
// Successive draw passes of one chart into pixels that are kept between them. While live data
// scrolls a chart whose look stays the same, a pass moves the plot by the whole pixels the
// dropped samples make and redraws only what changed: the oldest column, the newest columns
// and the series tags. Anything else that changes the picture (range, size, settings, markers,
// a clear, the chart still filling up) draws it whole.
//
// A frame whose look differs from the last one's (every frame while the chart fills up) has
// nothing to scroll from and nothing after it scrolls from it either: it may go straight to
// where it is shown (the window's own pixels) instead of into the kept pixels, saving a copy.
#include "core/graph/ChartDraw.h"
#include "core/graph/LaneRowCache.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvix::graph {

class ChartFrames {
public:
    // Pixels for a frame that is not kept, asked for when one is drawn; null when there are
    // none this time.
    using ShownCanvas = std::function<ChartCanvas*()>;

    // Draws the next frame into kept, the pixels kept from frame to frame, or into the pixels
    // shown gives for a frame drawn whole whose look changed (kept then no longer holds the
    // last frame). Returns the rectangles whose pixels may have changed (none when nothing did).
    std::vector<ChartRect> draw(MLineChartData& data, ChartCanvas& kept, const ChartPassInput& in,
                                const ShownCanvas& shown = {});
    // The kept pixels no longer hold the last frame (a new buffer): the next frame is drawn whole.
    void forget() { keptLast_ = false; }
    // Whether the last frame kept the look of the one before and is held in the kept pixels:
    // the next frame will most likely scroll and change only strips of the picture.
    bool scrolling() const { return keptLast_ && steadyLast_; }
    const ChartGeometry& geometry() const { return geometry_; }

    // Samples dropped since the columns were laid out afresh, after which they are (so pixel
    // columns stay far inside the range a coordinate can take).
    static constexpr int64_t kPhaseLimit = int64_t{1} << 20;

private:
    // Everything besides the samples that decides the picture.
    struct Look {
        int width = 0;
        int height = 0;
        bool live = false;
        std::array<ChartPoint, 2> markers{};
        ChannelColors colors{};
        std::array<uint8_t, kChannels> visible{};
        uint8_t showThreshold = 0;
        int32_t thresholdOffset = 0;
        uint32_t thresholdChannel = 0;
        uint32_t validMin = 0;
        uint32_t validMax = 0;
        uint32_t yGap = 0;
        uint8_t dotsOnly = 0;
        int32_t limit = 0;
        uint64_t clears = 0;
        std::size_t count = 0;
        int64_t end = 0;
        int64_t xExtent = 0;
        int32_t xMin = 0;
        uint32_t dotSize = 0;
        double xScale = 0;
        double yLow = 0;
        double yHigh = 0;
        bool operator==(const Look&) const = default;
    };
    static Look lookOf(const MLineChartData& d, const ChartGeometry& g, const ChartPassInput& in);
    // Whether the frame keeps the last frame's look, so that it can be scrolled from it.
    bool steady(const Look& look, const ChartGeometry& g, uint64_t first) const;
    // The scrolled frame, or false when it cannot be drawn that way.
    bool drawScrolled(const MLineChartData& d, ChartCanvas& c, const ChartPassInput& in,
                      ChartGeometry& g, uint64_t first, std::vector<ChartRect>& dirty) const;

    LaneRowCache rows_;
    std::optional<Look> last_;
    bool keptLast_ = false;   // the kept pixels hold the last frame
    bool steadyLast_ = false; // the last frame kept the look of the one before
    ChartGeometry geometry_;
    uint64_t anchor_ = 0;    // number of the first sample when the columns were laid out
    uint64_t lastFirst_ = 0; // number of the first sample the last frame drew
};

} // namespace orvix::graph
