#include "core/graph/ChartFrames.h"

namespace orvix::graph {

namespace {
// Columns around a sample column its dots and joins can reach.
constexpr int kMargin = kWidestDotHalf + 2;

bool insidePlot(const ChartGeometry& g, const ChartPoint& p) {
    return g.left < p.x && p.x < g.right && g.top < p.y && p.y < g.bottom;
}
} // namespace

ChartFrames::Look ChartFrames::lookOf(const MLineChartData& d, const ChartGeometry& g,
                                      const ChartPassInput& in) {
    Look k;
    k.width = in.width;
    k.height = in.height;
    k.live = in.live;
    k.markers = in.markers.marker;
    k.colors = in.colors;
    k.visible = d.visible;
    k.showThreshold = d.showThreshold;
    k.thresholdOffset = d.thresholdOffset;
    k.thresholdChannel = d.thresholdChannel;
    k.validMin = d.validMin;
    k.validMax = d.validMax;
    k.yGap = d.yGap;
    k.dotsOnly = d.dotsOnly;
    k.limit = d.limit;
    k.clears = d.clearCount();
    k.count = d.drawn().size();
    k.end = g.end;
    k.xExtent = g.xExtent;
    k.xMin = g.xMin;
    k.dotSize = g.dotSize;
    k.xScale = g.xScale;
    k.yLow = g.yLow;
    k.yHigh = g.yHigh;
    return k;
}

bool ChartFrames::steady(const Look& look, const ChartGeometry& g, uint64_t first) const {
    // Thin series only: wider pens and dots reach past the plot's edges into the captions.
    return last_ && *last_ == look && look.live && g.dotSize == 1 &&
           !insidePlot(g, look.markers[0]) && !insidePlot(g, look.markers[1]) &&
           first >= lastFirst_ && first - anchor_ < static_cast<uint64_t>(kPhaseLimit);
}

bool ChartFrames::drawScrolled(const MLineChartData& d, ChartCanvas& c, const ChartPassInput& in,
                               ChartGeometry& g, uint64_t first,
                               std::vector<ChartRect>& dirty) const {
    const int64_t shown = std::min<int64_t>(g.end, static_cast<int64_t>(d.drawn().size())) - g.xMin;
    if (shown < 2) {
        return false;
    }
    const auto r0 = static_cast<int64_t>(lastFirst_ - anchor_);
    const auto r1 = static_cast<int64_t>(first - anchor_);
    const int x0 = g.left + 1;
    const int shift = g.columnAt(r1) - g.columnAt(r0);
    // The column the last frame's newest sample has now; from a little before it on, every
    // column is drawn again (new samples, the tags, the sample axis, the grid lines' ends that
    // the move left behind).
    const int lastOld = x0 + g.columnAt(r0 + shown - 1) - g.columnAt(r1);
    const int rightStart = std::min(lastOld - kMargin, g.sampleAxisX() - shift - 1);
    // The oldest column may have lost samples: it is drawn again up to the next column.
    int64_t u = r1 + 1;
    while (u < r1 + shown && g.columnAt(u) == g.columnAt(r1)) {
        ++u;
    }
    if (u == r1 + shown) {
        return false;
    }
    const int leftEnd = x0 + g.columnAt(u) - g.columnAt(r1) + kMargin;
    if (leftEnd >= rightStart) {
        return false;
    }
    g.phase = r1;
    // Thin series stay within one pixel of the plot's rows.
    const ChartRect band{x0, g.top - 1, in.width, g.bottom + 1};
    if (shift > 0) {
        c.moveLeft(band, shift);
        dirty.push_back(band);
    }
    const ChartRect left{g.left - kMargin, band.y0, leftEnd, band.y1};
    const ChartRect right{rightStart, 0, in.width, in.height};
    renderChart(d, c, in, g, left);
    renderChart(d, c, in, g, right);
    dirty.push_back(left);
    dirty.push_back(right);
    return true;
}

std::vector<ChartRect> ChartFrames::draw(MLineChartData& d, ChartCanvas& kept,
                                         const ChartPassInput& in, const ShownCanvas& shown) {
    ChartPassInput plain = in;
    plain.phase = 0;
    plain.rowCache = &rows_;
    ChartGeometry g = prepareChart(d, plain);
    const uint64_t first = d.firstSampleNumber();
    const Look look = lookOf(d, g, in);
    std::vector<ChartRect> dirty;
    const bool keeps = steady(look, g, first);
    const bool scroll = keeps && keptLast_ && kept.keepsPixels();
    if (scroll && first == lastFirst_) {
        // Nothing new: the picture is the one drawn.
        return dirty;
    }
    ChartCanvas* target = keeps || !shown ? nullptr : shown();
    ChartCanvas& c = target != nullptr ? *target : kept;
    keptLast_ = target == nullptr && kept.keepsPixels();
    steadyLast_ = keeps;
    if (!scroll || !drawScrolled(d, c, plain, g, first, dirty)) {
        c.setTextColor(chart_style::kMarker);
        g.phase = 0;
        renderChart(d, c, plain, g);
        dirty.assign(1, ChartRect{0, 0, in.width, in.height});
        anchor_ = first;
    }
    last_ = look;
    lastFirst_ = first;
    geometry_ = g;
    return dirty;
}

} // namespace orvix::graph
