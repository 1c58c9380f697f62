// The live chart draws each pixel column of a trace as its span instead of every sample; these
// tests hold it against the drawing of every sample on a realistic recording (the virtual
// bridge's touch keys polled at 100 Hz) and check the direct raster path against the
// primitives it stands for.
#include "core/graph/ChartDraw.h"

#include "core/graph/ChartTestCanvas.h"
#include "sim/TouchRecording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvix::graph {
namespace {

using test::ChartTestCanvas;

struct Scene {
    const char* name;
    int width;
    int height;
    int samples;
    uint32_t visibleMask;
    uint32_t dotSize;
    bool threshold; // channel 2 plus 40 as the threshold line
    uint32_t validMax;
};

void load(MLineChartData& d, const Scene& s, const std::vector<Sample>& rec) {
    d.limit = 100000;
    d.xMax = 100000;
    d.dotSize = s.dotSize;
    d.validMax = s.validMax;
    for (int c = 0; c < kChannels; ++c) {
        d.visible[static_cast<std::size_t>(c)] = (s.visibleMask >> c) & 1;
    }
    if (s.threshold) {
        d.showThreshold = 1;
        d.thresholdChannel = 2;
        d.thresholdOffset = 40;
    }
    for (int j = 0; j < s.samples; ++j) {
        d.AddItem(rec[static_cast<std::size_t>(j)]);
    }
}

struct Drawn {
    std::vector<uint32_t> pixels;
    std::vector<ChartTestCanvas::Text> texts;
    std::size_t dots = 0;
};

Drawn draw(const Scene& s, const std::vector<Sample>& rec, bool live) {
    MLineChartData d;
    load(d, s, rec);
    ChartTestCanvas c(s.width, s.height);
    ChartPassInput in;
    in.width = s.width;
    in.height = s.height;
    in.live = live;
    drawChart(d, c, in);
    Drawn out;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            out.pixels.push_back(c.pixel(x, y));
        }
    }
    out.texts = c.texts;
    out.dots = c.dots.size();
    return out;
}

// Rows from the topmost to the bottommost pixel of one colour in one column; top > bottom
// when the colour is not there.
struct Extent {
    int top;
    int bottom;
};

Extent extentOf(const Drawn& p, int w, int h, int x, uint32_t colour) {
    Extent e{h, -1};
    for (int y = 0; y < h; ++y) {
        if (p.pixels[static_cast<std::size_t>(y * w + x)] == colour) {
            e.top = std::min(e.top, y);
            e.bottom = y;
        }
    }
    return e;
}

// Each trace colour covers, column by column, the same rows in both pictures up to one pixel
// at either end. Returns the first column and colour that break this, or "".
std::string columnDifference(const Drawn& a, const Drawn& b, int w, int h,
                             const std::vector<uint32_t>& colours) {
    for (int x = 0; x < w; ++x) {
        for (const uint32_t colour : colours) {
            const Extent ea = extentOf(a, w, h, x, colour);
            const Extent eb = extentOf(b, w, h, x, colour);
            const bool inA = ea.top <= ea.bottom;
            const bool inB = eb.top <= eb.bottom;
            if (inA != inB ||
                (inA && (std::abs(ea.top - eb.top) > 1 || std::abs(ea.bottom - eb.bottom) > 1))) {
                char where[64];
                std::snprintf(where, sizeof where, "column %d colour %06x", x, colour & 0xFFFFFF);
                return where;
            }
        }
    }
    return "";
}

bool sameTexts(const Drawn& a, const Drawn& b) {
    if (a.texts.size() != b.texts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.texts.size(); ++i) {
        const auto& p = a.texts[i];
        const auto& q = b.texts[i];
        if (p.x != q.x || p.y != q.y || p.text != q.text || p.colour != q.colour) {
            return false;
        }
    }
    return true;
}

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kDeltas = 0x00FF00FFu;

TEST(ChartSpanDraw, RecordedTouchDataLooksTheSameAsEverySampleDrawn) {
    const std::vector<Sample> rec = sim::touchRecording(6000);
    const Scene setups[] = {
        // About 11 samples to a column.
        {"deltas", 640, 300, 6000, kDeltas, 1, false, 65000},
        {"all channels", 640, 300, 6000, kAll, 1, false, 65000},
        {"threshold line", 640, 300, 6000, kDeltas, 1, true, 65000},
        {"wide pen", 640, 300, 6000, kDeltas, 2, false, 65000},
        // Touches run past the value window and sit on the top edge.
        {"clipped", 640, 300, 6000, kDeltas, 1, false, 120},
        // Two to three samples to a column.
        {"few per column", 1400, 400, 3000, kDeltas, 1, false, 65000},
    };
    for (const Scene& s : setups) {
        const Drawn full = draw(s, rec, false);
        const Drawn spans = draw(s, rec, true);
        EXPECT_LT(spans.dots, full.dots) << s.name;
        EXPECT_TRUE(sameTexts(full, spans)) << s.name;
        // Trace by trace, so that where traces cross the one drawn last decides in both.
        for (int c = 0; c < kChannels; ++c) {
            if (((s.visibleMask >> c) & 1) == 0) {
                continue;
            }
            Scene one = s;
            one.visibleMask = 1u << c;
            const uint32_t colour =
                argbFromColorRef(kDefaultChannelColors[static_cast<std::size_t>(c)]);
            EXPECT_EQ(columnDifference(draw(one, rec, false), draw(one, rec, true), s.width,
                                       s.height, {colour}),
                      "")
                << s.name << " channel " << c;
        }
    }
}

// With no two samples on one column the live drawing is the drawing of every sample.
TEST(ChartSpanDraw, OneSampleAColumnDrawsEverySample) {
    const std::vector<Sample> rec = sim::touchRecording(500);
    const Scene setups[] = {
        {"thin", 640, 300, 500, kDeltas, 1, true, 65000},
        {"wide pen", 1400, 300, 500, kDeltas, 2, false, 65000},
        {"clipped", 640, 300, 500, kAll, 1, false, 120},
    };
    for (const Scene& s : setups) {
        const Drawn full = draw(s, rec, false);
        const Drawn spans = draw(s, rec, true);
        EXPECT_EQ(spans.dots, full.dots) << s.name;
        EXPECT_TRUE(spans.pixels == full.pixels) << s.name;
        EXPECT_TRUE(sameTexts(full, spans)) << s.name;
    }
}

// The raster canvas's direct series drawing paints what the primitives paint, at the edges of
// the buffer too.
TEST(ChartSpanDraw, DirectRasterMatchesThePrimitives) {
    const std::vector<Sample> rec = sim::touchRecording(6000);
    struct Case {
        Scene setup;
        uint8_t dotsOnly;
    };
    const Case cases[] = {
        {{"thin", 640, 300, 6000, kAll, 1, true, 65000}, 0},
        {{"wide pen", 640, 300, 6000, kDeltas, 3, true, 65000}, 0},
        {{"clipped", 640, 300, 6000, kDeltas, 1, false, 120}, 0},
        {{"dots only", 640, 300, 6000, kDeltas, 1, true, 65000}, 1},
        {{"tiny window", 90, 45, 2000, kAll, 1, true, 65000}, 0},
        {{"about a sample a column", 640, 300, 700, kAll, 1, true, 65000}, 0},
        {{"columns side by side and with gaps", 640, 300, 400, kAll, 1, true, 65000}, 0},
    };
    for (const Case& tc : cases) {
        const Scene& s = tc.setup;
        MLineChartData a;
        MLineChartData b;
        load(a, s, rec);
        load(b, s, rec);
        a.dotsOnly = b.dotsOnly = tc.dotsOnly;
        ChartPassInput in;
        in.width = s.width;
        in.height = s.height;
        in.live = true;
        ChartTestCanvas primitives(s.width, s.height);
        drawChart(a, primitives, in);
        std::vector<uint32_t> pixels(static_cast<std::size_t>(s.width * s.height), 0);
        RasterCanvas direct(pixels.data(), s.width, s.height, s.width);
        direct.setDirectSeries(true);
        drawChart(b, direct, in);
        int differing = 0;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                differing += direct.pixel(x, y) != primitives.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << s.name;
    }
}

} // namespace
} // namespace orvix::graph
