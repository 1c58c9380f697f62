#include "core/graph/ChartDraw.h"

#include "core/graph/ChartLanes.h"
#include "core/graph/LaneRowCache.h"

#include "core/util/Format.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace orvix::graph {

using namespace chart_style;

bool ChartMarkers::onMouseMove(int x, int y) {
    if (clickState > 1) {
        return false;
    }
    ChartPoint& m = marker[static_cast<std::size_t>(clickState)];
    const ChartPoint p{x, y};
    if (m == p) {
        return false;
    }
    m = p;
    return true;
}

bool ChartMarkers::onLeftClick() {
    switch (clickState) {
    case 0:
        clickState = 1;
        return false;
    case 1:
        clickState = 2;
        return false;
    case 2: {
        clickState = 3;
        const bool changed = marker[0] != ChartPoint{} || marker[1] != ChartPoint{};
        marker = {};
        return changed;
    }
    default:
        clickState = 0;
        return false;
    }
}

namespace {
// A label number: the double truncated toward zero, kept inside the int range.
int labelInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}
} // namespace

ChartGeometry computeChartGeometry(const MLineChartData& d, uint32_t count, int width, int height) {
    ChartGeometry g;
    g.left = kMarginLeft;
    g.top = kMarginTop;
    g.right = width - kMarginRight;
    g.bottom = height - kMarginBottom;
    g.plotWidth = g.right - g.left;
    g.plotHeight = g.bottom - g.top;
    g.centreY = (g.top + g.bottom) / 2;
    // A negative first sample has no meaning; it is drawn from sample 0.
    g.xMin = std::max(d.xMin, 0);
    g.dotSize = std::max<uint32_t>(d.dotSize, 1);
    g.end = std::min<int64_t>(d.xMax, count);
    g.xExtent = g.end > kMinSampleExtent ? g.end : kMinSampleExtent;
    const uint32_t samples = static_cast<uint32_t>(g.xExtent - g.xMin);
    g.xScale = samples == 0 ? 0.0 : (g.plotWidth - 25) / static_cast<double>(samples) / g.dotSize;
    g.yLow = d.yMin;
    g.yHigh = d.yMax;
    g.ySpan = g.yHigh - g.yLow;
    // An empty span would put every row at infinity; one value unit stands in for it.
    g.yScale = g.plotHeight / std::max(g.ySpan, 1.0);
    g.mid = static_cast<double>((d.yMin + d.yMax) >> 1);
    return g;
}

namespace {

struct SeriesPlotter {
    ChartCanvas& canvas;
    int k;
    int dotSize;
    bool dotsOnly;
    bool first = true;

    void plot(int x, int row) {
        canvas.rectangle(x - k, row - dotSize, x + k, row + dotSize);
        if (first || dotsOnly) {
            canvas.moveTo(x, row);
        } else {
            canvas.lineTo(x, row);
        }
        first = false;
    }
};

void textRightOf(ChartCanvas& c, int x, int lineY, const std::string& s) {
    c.textOut(x - c.textWidth(s), lineY - c.textHeight() / 2, s);
}

struct SeriesSpec {
    uint32_t channel;
    int32_t offset;
    bool threshold;
};

// Rows of every drawn series, computed in one sequential walk over the samples (the buffer
// is sample-major; walking it once per channel would fetch every sample 32 times).
void computeRows(const MLineChartData& d, const ChartGeometry& g, int64_t first, int64_t end,
                 const std::vector<SeriesSpec>& series, std::vector<int>& rows) {
    const auto n = static_cast<std::size_t>(end - first);
    rows.resize(n * series.size());
    const auto& items = d.drawn();
    for (std::size_t j = 0; j < n; ++j) {
        const Sample& smp = items[static_cast<std::size_t>(first) + j];
        for (std::size_t s = 0; s < series.size(); ++s) {
            const uint32_t v = smp[series[s].channel] + static_cast<uint32_t>(series[s].offset);
            int row;
            if (v > d.validMax) {
                row = g.top;
            } else if (v < d.validMin) {
                row = g.bottom;
            } else {
                row = g.rowOf(v);
            }
            rows[s * n + j] = row;
        }
    }
}

std::vector<SeriesSpec> drawnSeries(const MLineChartData& d) {
    std::vector<SeriesSpec> series;
    const int seriesCount = d.showThreshold ? kChannels + 1 : kChannels;
    for (int s = 0; s < seriesCount; ++s) {
        const bool threshold = s == kChannels;
        const uint32_t channel = threshold ? d.thresholdChannel : static_cast<uint32_t>(s);
        if (channel < kChannels && d.visible[channel]) {
            series.push_back({channel, threshold ? d.thresholdOffset : 0, threshold});
        }
    }
    return series;
}

SeriesPlotter plotterFor(ChartCanvas& c, const MLineChartData& d, const ChartGeometry& g,
                         const ChartPassInput& in, const SeriesSpec& plotted) {
    const Argb colour = argbFromColorRef(in.colors[plotted.channel]);
    c.setPen(colour, static_cast<int>(std::min<uint32_t>(g.dotSize, 64)));
    c.setTextColor(colour);
    return SeriesPlotter{c, plotted.threshold ? 2 : 1, static_cast<int>(g.dotSize),
                         d.dotsOnly != 0};
}

void writeTag(ChartCanvas& c, const SeriesSpec& plotted, int x, int row) {
    const std::string tag = plotted.offset > 0
                                ? std::string(kThresholdTag)
                                : strFormat(kChannelTagFormat, static_cast<int>(plotted.channel));
    c.textOut(x + 2, row - c.textHeight() / 2 - 1, tag);
}

// Every sample as a dot joined to the one before. With skipRepeatedDots (dots only, nothing
// joined) a dot already drawn at the same place in the same column is not drawn again.
void drawEverySample(const MLineChartData& d, ChartCanvas& c, const ChartGeometry& g,
                     const ChartPassInput& in, int64_t first, int64_t end, int64_t lastEnd,
                     const std::vector<SeriesSpec>& series, bool skipRepeatedDots) {
    // Scratch kept between passes; drawing happens on the UI thread only.
    thread_local std::vector<int> columns;
    thread_local std::vector<int> rows;
    thread_local std::vector<uint32_t> seen; // per row: the column group that drew a dot there
    const auto n = static_cast<std::size_t>(end - first);
    columns.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        columns[j] = g.columnOf(first + static_cast<int64_t>(j));
    }
    computeRows(d, g, first, end, series, rows);
    if (skipRepeatedDots) {
        seen.assign(static_cast<std::size_t>(std::max(in.height, 0)), 0);
    }

    uint32_t group = 0;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const SeriesSpec& plotted = series[s];
        SeriesPlotter plotter = plotterFor(c, d, g, in, plotted);
        const int* seriesRows = rows.data() + s * n;
        int lastX = -1;
        ++group;
        for (std::size_t j = 0; j < n; ++j) {
            const int x = columns[j];
            const int row = seriesRows[j];
            if (skipRepeatedDots && first + static_cast<int64_t>(j) + 1 < lastEnd) {
                if (x != lastX) {
                    lastX = x;
                    ++group;
                }
                if (row >= 0 && row < in.height) {
                    uint32_t& mark = seen[static_cast<std::size_t>(row)];
                    if (mark == group) {
                        continue;
                    }
                    mark = group;
                }
            }
            plotter.plot(x, row);
        }
        if (end == lastEnd) {
            writeTag(c, plotted, columns[n - 1], seriesRows[n - 1]);
        }
    }
}

// Reduces the samples of every series to one ChartColumn per pixel column they fall on. The
// rows are found from the column's extreme values (a row is a monotonic function of the value
// inside the value window; values outside it sit on the plot's edges), so only four rows per
// column are computed whatever the number of samples, for all channels at once.
void columnRows(const MLineChartData& d, const ChartGeometry& g, int64_t first, int64_t end,
                const std::vector<SeriesSpec>& series, LaneRowCache* cache,
                std::vector<ChartColumn>& out) {
    const std::size_t ns = series.size();
    const uint32_t vMin = d.validMin;
    const uint32_t vMax = d.validMax;
    auto rowFor = [&](uint32_t u) { return u > vMax ? g.top : u < vMin ? g.bottom : g.rowOf(u); };
    const auto& items = d.drawn();
    thread_local std::vector<int64_t> starts;
    thread_local std::vector<int> xs;
    xs.clear();
    starts.clear();
    for (int64_t j = first; j < end; ++j) {
        const int x = g.columnOf(j);
        if (xs.empty() || x != xs.back()) {
            xs.push_back(x);
            starts.push_back(j);
        }
    }
    starts.push_back(end);
    out.resize(xs.size() * ns);
    const LaneRowMap map{
        static_cast<double>(g.centreY), g.mid, g.yScale, g.top, g.bottom, vMin, vMax};
    // With rows kept from pass to pass, a column's rows come from its samples' rows.
    const LaneRows* kept = cache != nullptr ? cache->rows(map, items.data(), items.size(),
                                                          d.firstSampleNumber(), d.clearCount())
                                            : nullptr;
    // Series of a channel as it is take its rows straight from the column's lanes; a series
    // drawn with an offset (the threshold line) works from its values.
    const std::size_t nc = xs.size();
    thread_local std::vector<std::pair<ChartColumn*, uint32_t>> plain;
    thread_local std::vector<std::size_t> shifted;
    plain.clear();
    shifted.clear();
    for (std::size_t s = 0; s < ns; ++s) {
        if (series[s].offset == 0) {
            plain.emplace_back(out.data() + s * nc, series[s].channel);
        } else {
            shifted.push_back(s);
        }
    }
    // Widens r by the rows of the samples j0..j1-1 of channel ch (plus off), value by value.
    auto widenByValues = [&](ChartColumn& r, std::size_t j0, std::size_t j1, uint32_t ch,
                             uint32_t off) {
        auto widen = [&r](int row) {
            r.lo = std::min(r.lo, row);
            r.hi = std::max(r.hi, row);
        };
        uint32_t lowV = UINT32_MAX;
        uint32_t highV = 0;
        for (std::size_t k = j0; k < j1; ++k) {
            const uint32_t u = items[k][ch] + off;
            if (u > vMax) {
                widen(g.top);
            } else if (u < vMin) {
                widen(g.bottom);
            } else {
                lowV = std::min(lowV, u);
                highV = std::max(highV, u);
            }
        }
        if (lowV <= highV) {
            widen(g.rowOf(lowV));
            widen(g.rowOf(highV));
        }
    };
    LaneColumn rows;
    rows.outside.fill(0);
    for (std::size_t col = 0; col < nc; ++col) {
        const auto j0 = static_cast<std::size_t>(starts[col]);
        const auto j1 = static_cast<std::size_t>(starts[col + 1]);
        const int x = xs[col];
        if (kept != nullptr) {
            laneColumnOfRows(kept + j0, j1 - j0, rows);
        } else {
            laneColumn(map, items.data() + j0, j1 - j0, rows);
        }
        for (const auto& [dst, ch] : plain) {
            dst[col] = ChartColumn{x, rows.first[ch], rows.last[ch], rows.lo[ch], rows.hi[ch]};
        }
        if (kept == nullptr) {
            // Only lanes found from values mark a channel whose extremes left the window.
            for (const auto& [dst, ch] : plain) {
                if (rows.outside[ch] != 0) {
                    widenByValues(dst[col], j0, j1, ch, 0);
                }
            }
        }
        for (const std::size_t s : shifted) {
            const uint32_t ch = series[s].channel;
            const auto off = static_cast<uint32_t>(series[s].offset);
            ChartColumn& r = out[s * nc + col];
            r.x = x;
            r.first = rowFor(items[j0][ch] + off);
            r.last = rowFor(items[j1 - 1][ch] + off);
            r.lo = std::min(r.first, r.last);
            r.hi = std::max(r.first, r.last);
            // Values outside the window (an offset may also wrap one past its edges).
            if (j1 - j0 > 2) {
                widenByValues(r, j0, j1, ch, off);
            }
        }
    }
}

// Each pixel column of a series drawn as the span from its topmost to its bottommost row,
// joined to the neighbouring columns by lines from the last sample of one column to the first
// of the next. The lines between the samples inside a column cover exactly that span, so the
// picture is the one every sample would draw, up to the dots of the samples between the
// extremes. A column holding a single sample is drawn exactly as every sample is.
void drawColumnSpans(const MLineChartData& d, ChartCanvas& c, const ChartGeometry& g,
                     const ChartPassInput& in, int64_t first, int64_t end, int64_t lastEnd,
                     const std::vector<SeriesSpec>& series) {
    thread_local std::vector<ChartColumn> columns;
    columnRows(d, g, first, end, series, in.rowCache, columns);
    const std::size_t perSeries = columns.size() / series.size();
    for (std::size_t s = 0; s < series.size(); ++s) {
        const SeriesPlotter plotter = plotterFor(c, d, g, in, series[s]);
        const ChartColumn* cols = columns.data() + s * perSeries;
        c.seriesColumns(cols, perSeries, plotter.k, plotter.dotSize, plotter.dotsOnly);
        if (end == lastEnd) {
            writeTag(c, series[s], cols[perSeries - 1].x, cols[perSeries - 1].last);
        }
    }
}

// The samples whose drawing can reach the clip's columns: whole pixel columns, from the one
// before the first column in reach (its join leads in) to the first one beyond (the join to it
// may cross the clip).
std::pair<int64_t, int64_t> samplesNear(const ChartGeometry& g, int64_t first, int64_t end,
                                        const ChartRect& clip) {
    const int reach = kWidestDotHalf + 2 * static_cast<int>(std::min<uint32_t>(g.dotSize, 64)) + 1;
    auto atOrRightOf = [&](int x, int64_t from) {
        int64_t lo = from;
        int64_t hi = end;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (g.columnOf(mid) < x) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    int64_t a = atOrRightOf(clip.x0 - reach, first);
    if (a > first) {
        a = atOrRightOf(g.columnOf(a - 1), first);
    }
    int64_t b = atOrRightOf(clip.x1 + reach, a);
    if (b < end) {
        b = atOrRightOf(g.columnOf(b) + 1, b);
    }
    return {a, b};
}

void drawSeries(const MLineChartData& d, ChartCanvas& c, const ChartGeometry& g,
                const ChartPassInput& in, const ChartRect& clip) {
    const int64_t shownFirst = g.xMin;
    const int64_t lastEnd = std::min<int64_t>(g.end, static_cast<int64_t>(d.drawn().size()));
    if (lastEnd <= shownFirst) {
        return;
    }
    const std::vector<SeriesSpec> series = drawnSeries(d);
    if (series.empty()) {
        return;
    }
    const auto [first, end] =
        clip.empty() ? std::pair{shownFirst, lastEnd} : samplesNear(g, shownFirst, lastEnd, clip);
    if (end <= first) {
        return;
    }
    if (!in.live) {
        // Without live polling every sample is drawn.
        drawEverySample(d, c, g, in, first, end, lastEnd, series, false);
    } else if (d.dotsOnly) {
        // Dots alone do not fill a column's span; every distinct dot stays.
        drawEverySample(d, c, g, in, first, end, lastEnd, series, true);
    } else {
        drawColumnSpans(d, c, g, in, first, end, lastEnd, series);
    }
}

} // namespace

ChartGeometry prepareChart(MLineChartData& d, const ChartPassInput& in) {
    d.Trim();
    d.AutoRange();
    const uint32_t count = static_cast<uint32_t>(d.drawn().size());
    ChartGeometry g = computeChartGeometry(d, count, in.width, in.height);
    g.phase = in.phase;
    return g;
}

std::string sampleCaption(const MLineChartData& d, const ChartGeometry& g) {
    return strFormat(kSampleCaptionFormat, static_cast<int>(d.xMin), static_cast<int>(g.end),
                     static_cast<int>(d.drawn().size()), static_cast<int>(d.limit));
}

ChartGeometry drawChart(MLineChartData& d, ChartCanvas& c, const ChartPassInput& in) {
    // 1. Text defaults.
    c.setTextColor(kMarker);
    // 2-4. Buffer, range and layout.
    const ChartGeometry g = prepareChart(d, in);
    renderChart(d, c, in, g);
    return g;
}

void renderChart(const MLineChartData& d, ChartCanvas& c, const ChartPassInput& in,
                 const ChartGeometry& g, const ChartRect& clip) {
    if (!clip.empty()) {
        c.setClip(clip);
    }
    c.setTextColor(kMarker);
    const uint32_t count = static_cast<uint32_t>(d.drawn().size());
    // 4. Background.
    c.fillRect(0, 0, in.width, in.height, kBackground);
    const int th = c.textHeight();

    // 5. Sample axis.
    c.setPen(kSampleAxis, 1);
    c.setTextColor(kLabelText);
    const int endX = g.sampleAxisX();
    c.moveTo(endX, g.top);
    c.lineTo(endX, g.bottom + 5);
    const std::string caption = sampleCaption(d, g);
    c.textOut(g.right - c.textWidth(caption), g.bottom + 2, caption);

    auto inside = [&](const ChartPoint& p) {
        return g.left < p.x && p.x < g.right && g.top < p.y && p.y < g.bottom;
    };
    const float span = static_cast<float>(g.yHigh - g.yLow);
    std::array<float, 2> rel{};
    bool redPen = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const ChartPoint& m = in.markers.marker[i];
        if (!inside(m)) {
            continue;
        }
        if (!redPen) {
            c.setPen(kMarker, 1);
            redPen = true;
        }
        c.setTextColor(kMarker);
        c.moveTo(m.x, g.top);
        c.lineTo(m.x, g.bottom + 5);
        const float sampleAt = static_cast<float>(static_cast<int64_t>(count) - d.xMin) *
                               static_cast<float>(m.x - g.left) /
                               static_cast<float>(g.right - g.left);
        const std::string label = strFormat(kValueLabelFormat, static_cast<double>(sampleAt));
        c.textOut(m.x - c.textWidth(label) / 2, g.bottom + 2, label);
        rel[i] = span * static_cast<float>(g.bottom - m.y) / static_cast<float>(g.bottom - g.top);
        // The difference needs both relative values; with marker 0 outside it is not shown.
        if (i == 1 && inside(in.markers.marker[0])) {
            const std::string diff = strFormat("%d", labelInt(rel[1] - rel[0]));
            c.textOut(m.x - c.textWidth(diff) / 2, g.top - th, diff);
        }
    }

    // 6. Value grid.
    c.setPen(kGrid, 1);
    c.setTextColor(kLabelText);
    for (const int y : {g.top, g.bottom}) {
        c.moveTo(g.left - 4, y);
        c.lineTo(g.right, y);
    }
    textRightOf(c, g.left - 6, g.top, strFormat(kValueLabelFormat, g.yHigh));
    textRightOf(c, g.left - 6, g.bottom, strFormat(kValueLabelFormat, g.yLow));
    const uint32_t spanUnits =
        static_cast<uint32_t>(std::clamp(std::trunc(g.ySpan), 0.0, 4294967295.0));
    const uint32_t gap = std::max<uint32_t>(d.yGap, 1);
    const uint32_t n = spanUnits / gap;
    uint32_t step = gap;
    if (n < 20) {
        if (n <= 1) {
            c.setPen(kFineGrid, 1);
            step = std::max<uint32_t>(spanUnits / 10, 1);
        }
        for (double v = g.yLow + step; v < g.yHigh; v += step) {
            const int y = g.rowOf(v);
            c.moveTo(g.left - 4, y);
            c.lineTo(g.right, y);
            textRightOf(c, g.left - 6, y, strFormat(kValueLabelFormat, v));
        }
    }
    c.setTextColor(kRangeText);
    c.textOut(g.left - 4, g.top - 15,
              strFormat(kRangeCaptionFormat, g.yHigh - g.yLow, static_cast<int>(step)));
    redPen = false;
    for (const ChartPoint& m : in.markers.marker) {
        if (!inside(m)) {
            continue;
        }
        if (!redPen) {
            c.setPen(kMarker, 1);
            redPen = true;
        }
        c.setTextColor(kMarker);
        c.moveTo(g.left - 4, m.y);
        c.lineTo(g.right, m.y);
        const float value =
            span * static_cast<float>(g.bottom - m.y) / static_cast<float>(g.bottom - g.top) +
            static_cast<float>(g.yLow);
        textRightOf(c, g.left - 6, m.y, strFormat("%d", labelInt(value)));
    }

    // 7. Axes.
    c.setPen(kAxis, kAxisWidth);
    c.moveTo(g.left, g.top);
    c.lineTo(g.left, g.bottom);
    c.lineTo(g.right, g.bottom);

    // 8. Series.
    drawSeries(d, c, g, in, clip);

    // 9.
    c.setTextColor(kMarker);
    if (!clip.empty()) {
        c.setClip({0, 0, in.width, in.height});
    }
}

} // namespace orvix::graph
