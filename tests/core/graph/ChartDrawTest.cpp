#include "core/graph/ChartDraw.h"

#include "core/graph/ChartTestCanvas.h"

#include <gtest/gtest.h>

namespace orvix::graph {
namespace {

using test::ChartTestCanvas;

constexpr int kW = 400;
constexpr int kH = 300;
// Plot rectangle of a 400 x 300 client: left 65, top 20, right 390, bottom 280.
constexpr Argb kGreen = rgb(0, 255, 0); // channel 9

ChartPassInput pass(int w, int h, bool live = false) {
    ChartPassInput in;
    in.width = w;
    in.height = h;
    in.live = live;
    return in;
}

int countTexts(const ChartTestCanvas& c, Argb colour) {
    int n = 0;
    for (const auto& t : c.texts) {
        n += t.colour == colour ? 1 : 0;
    }
    return n;
}

TEST(ChartDraw, EmptyBufferDrawsFrameAndInitialRange) {
    MLineChartData d;
    ChartTestCanvas c(kW, kH);
    const ChartGeometry g = drawChart(d, c, pass(kW, kH));
    EXPECT_EQ(g.left, 65);
    EXPECT_EQ(g.top, 20);
    EXPECT_EQ(g.right, 390);
    EXPECT_EQ(g.bottom, 280);
    EXPECT_EQ(g.centreY, 150);

    const auto* caption = c.findText("(Min:");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "(Min:0~Max:0 ,Current:0/Limit:1000)");
    EXPECT_EQ(caption->x, 390 - 7 * 35);
    EXPECT_EQ(caption->y, 282);
    EXPECT_EQ(caption->colour, chart_style::kLabelText);

    const auto* range = c.findText("(Range");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->text, "(Range : 300, gap:30)"); // span 300 = one gap: fine grid
    EXPECT_EQ(range->x, 61);
    EXPECT_EQ(range->y, 5);
    EXPECT_EQ(range->colour, chart_style::kRangeText);

    const auto* top = c.findText("300");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->x, 65 - 6 - 21);
    EXPECT_EQ(top->y, 20 - 13 / 2);

    // Axes: 2 pixels wide along the left and bottom edges; background elsewhere.
    EXPECT_EQ(c.pixel(65, 150), chart_style::kAxis);
    EXPECT_EQ(c.pixel(64, 150), chart_style::kAxis);
    EXPECT_EQ(c.pixel(66, 160), chart_style::kBackground);
    EXPECT_EQ(c.pixel(200, 280), chart_style::kAxis);
    EXPECT_EQ(c.pixel(200, 279), chart_style::kAxis);
    EXPECT_EQ(c.pixel(200, 10), chart_style::kBackground);
    // Grey top line from left - 4; fine grid line at value 30 (row 254).
    EXPECT_EQ(c.pixel(61, 20), chart_style::kGrid);
    EXPECT_EQ(c.pixel(60, 20), chart_style::kBackground);
    EXPECT_EQ(c.pixel(200, 254), chart_style::kFineGrid);
    // The sample-axis line of an empty buffer stands on the left edge, 5 pixels below it.
    EXPECT_EQ(c.pixel(65, 284), chart_style::kSampleAxis);
    EXPECT_TRUE(c.dots.empty());
}

Sample ch9(uint32_t v) {
    Sample s{};
    s[9] = v;
    return s;
}

TEST(ChartDraw, SeriesPointsLandOnTheirPixels) {
    MLineChartData d;
    d.visible[9] = 1;
    for (int j = 0; j < 25; ++j) {
        d.AddItem(ch9(j % 2 == 0 ? 125 : 184));
    }
    ChartTestCanvas c(kW, kH);
    const ChartGeometry g = drawChart(d, c, pass(kW, kH));
    EXPECT_EQ(d.yMin, 120u);
    EXPECT_EQ(d.yMax, 190u);
    EXPECT_EQ(g.end, 25);
    EXPECT_EQ(g.xExtent, 25);
    EXPECT_DOUBLE_EQ(g.xScale, 12.0);
    EXPECT_EQ(g.rowOf(125), 261);
    EXPECT_EQ(g.rowOf(184), 42);
    ASSERT_EQ(c.dots.size(), 25u);
    // Sample 0 at (66, 261): a dot from (65, 260) to (67, 262) in the channel colour.
    EXPECT_EQ(c.dots[0].left, 65);
    EXPECT_EQ(c.dots[0].top, 260);
    EXPECT_EQ(c.dots[0].right, 67);
    EXPECT_EQ(c.dots[0].bottom, 262);
    EXPECT_EQ(c.pixel(66, 261), kGreen);
    EXPECT_EQ(c.pixel(65, 260), kGreen);
    // Sample 1 at (78, 42).
    EXPECT_EQ(c.dots[1].left, 77);
    EXPECT_EQ(c.dots[1].top, 41);
    EXPECT_EQ(c.pixel(78, 42), kGreen);
    // The connecting line passes half-way between them.
    EXPECT_EQ(c.pixel(72, 151), kGreen);
    // Tag of the last sample (24 at x 354, row 261).
    const auto* tag = c.findText("<9");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->x, 356);
    EXPECT_EQ(tag->y, 261 - 6 - 1);
    EXPECT_EQ(tag->colour, kGreen);
    EXPECT_EQ(c.findText("(Min:")->text, "(Min:0~Max:25 ,Current:25/Limit:1000)");
}

TEST(ChartDraw, FewSamplesUseTheSmallestExtent) {
    MLineChartData d;
    d.visible[9] = 1;
    for (int j = 0; j < 5; ++j) {
        d.AddItem(ch9(150));
    }
    ChartTestCanvas c(kW, kH);
    const ChartGeometry g = drawChart(d, c, pass(kW, kH));
    EXPECT_EQ(g.xExtent, 10);
    ASSERT_EQ(c.dots.size(), 5u);
    // The five samples cover 40 % of the 300 usable pixels.
    EXPECT_EQ(c.dots[4].left + 1, 66 + 120);
    // The end line stands after sample 5.
    EXPECT_EQ(c.pixel(65 + 5 * 300 / 10, 100), chart_style::kSampleAxis);
}

TEST(ChartDraw, DotsOnlyDrawsNoLines) {
    MLineChartData d;
    d.visible[9] = 1;
    d.dotsOnly = 1;
    for (int j = 0; j < 25; ++j) {
        d.AddItem(ch9(j % 2 == 0 ? 125 : 184));
    }
    ChartTestCanvas c(kW, kH);
    drawChart(d, c, pass(kW, kH));
    EXPECT_EQ(c.pixel(72, 151), chart_style::kBackground);
    EXPECT_EQ(c.pixel(78, 42), kGreen);
}

struct GridCase {
    uint32_t yGap;
    uint32_t span;
    const char* caption;
    int innerLines;
    Argb innerPen;
};

TEST(ChartDraw, GridStepFollowsTheSpan) {
    // Values 125 and 184 give 120 .. 190; a span above the gap is rounded up to whole gaps.
    const GridCase cases[] = {
        {300, 70, "(Range : 70, gap:7)", 9, chart_style::kFineGrid}, // less than one gap
        {70, 70, "(Range : 70, gap:7)", 9, chart_style::kFineGrid},  // exactly one gap
        {10, 80, "(Range : 80, gap:10)", 7, chart_style::kGrid},
        {4, 72, "(Range : 72, gap:4)", 17, chart_style::kGrid}, // 18 gaps: still drawn
        {1, 71, "(Range : 71, gap:1)", 0, 0},                   // 20 gaps or more: none
    };
    for (const auto& gc : cases) {
        MLineChartData d;
        d.visible[9] = 1;
        d.yGap = gc.yGap;
        d.AddItem(ch9(125));
        d.AddItem(ch9(184));
        ChartTestCanvas c(kW, kH);
        const ChartGeometry g = drawChart(d, c, pass(kW, kH));
        EXPECT_EQ(d.yMin, 120u) << gc.yGap;
        EXPECT_EQ(d.yMax - d.yMin, gc.span) << gc.yGap;
        EXPECT_EQ(c.findText("(Range")->text, gc.caption) << gc.yGap;
        // Caption, top and bottom labels, one label per inner line.
        EXPECT_EQ(countTexts(c, chart_style::kLabelText), 3 + gc.innerLines) << gc.yGap;
        if (gc.innerLines > 0) {
            const uint32_t step = gc.innerPen == chart_style::kFineGrid ? gc.span / 10 : gc.yGap;
            EXPECT_EQ(c.pixel(300, g.rowOf(120 + step)), gc.innerPen) << gc.yGap;
        }
    }
}

TEST(ChartDraw, ThresholdSeriesIsTaggedTh) {
    MLineChartData d;
    d.visible[0] = 1;
    d.visible[8] = 1;
    d.showThreshold = 1;
    d.thresholdChannel = 8;
    d.thresholdOffset = 300;
    d.yGap = 100;
    Sample s{};
    s[0] = 123;
    s[8] = 187;
    d.AddItem(s);
    ChartTestCanvas c(kW, kH);
    const ChartGeometry g = drawChart(d, c, pass(kW, kH));
    EXPECT_EQ(d.yMin, 120u);
    EXPECT_EQ(d.yMax, 520u);
    ASSERT_NE(c.findText("<0"), nullptr);
    ASSERT_NE(c.findText("<8"), nullptr);
    const auto* th = c.findText("<TH");
    ASSERT_NE(th, nullptr);
    EXPECT_EQ(th->colour, rgb(255, 0, 0)); // channel 8's colour
    // Threshold dots are two pixels wider on each side.
    ASSERT_EQ(c.dots.size(), 3u);
    EXPECT_EQ(c.dots[2].right - c.dots[2].left, 4);
    EXPECT_EQ(c.dots[2].top + 1, g.rowOf(487));
}

// Live drawing keeps each column's first sample and its lowest and highest rows; without
// live polling every sample is drawn.
TEST(ChartDraw, LiveThinsSamplesSharingAColumn) {
    MLineChartData d;
    d.visible[9] = 1;
    d.limit = 20000;
    d.xMax = 20000;
    for (int j = 0; j < 10000; ++j) {
        d.AddItem(ch9(j == 5003 ? 900 : 500 + j % 7));
    }
    ChartTestCanvas still(kW, kH);
    drawChart(d, still, pass(kW, kH, false));
    EXPECT_EQ(still.dots.size(), 10000u);

    ChartTestCanvas live(kW, kH);
    const ChartGeometry g = drawChart(d, live, pass(kW, kH, true));
    EXPECT_LT(live.dots.size(), 3u * 301u + 1u);
    EXPECT_GT(live.dots.size(), 300u);
    // The spike survives thinning: a dot sits on its row.
    const int spikeRow = g.rowOf(900);
    bool found = false;
    for (const auto& dot : live.dots) {
        found |= dot.top + 1 == spikeRow;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(live.findText("(Min:")->text, still.findText("(Min:")->text);
}

TEST(ChartDraw, OutOfWindowValuesSitOnTheEdges) {
    MLineChartData d;
    d.visible[9] = 1;
    d.SetValidRange(100, 200);
    for (uint32_t v : {150u, 5u, 5000u}) {
        d.AddItem(ch9(v));
    }
    ChartTestCanvas c(kW, kH);
    drawChart(d, c, pass(kW, kH));
    ASSERT_EQ(c.dots.size(), 3u);
    EXPECT_EQ(c.dots[1].top + 1, 280) << "below the window: bottom edge";
    EXPECT_EQ(c.dots[2].top + 1, 20) << "above the window: top edge";
}

TEST(ChartDraw, MarkersDrawValuesAndDifference) {
    MLineChartData d;
    d.visible[9] = 1;
    for (int j = 0; j < 25; ++j) {
        d.AddItem(ch9(j % 2 == 0 ? 125 : 184));
    }
    ChartPassInput in = pass(kW, kH);
    in.markers.marker[0] = {130, 150};
    in.markers.marker[1] = {260, 85};
    ChartTestCanvas c(kW, kH);
    drawChart(d, c, in);
    // Sample label: 25 x (130 - 65) / 325 = 5; value label: 70 x (280 - 150) / 260 + 120 = 155.
    bool sampleLabel = false, valueLabel = false;
    for (const auto& t : c.texts) {
        if (t.colour != chart_style::kMarker) {
            continue;
        }
        sampleLabel |= t.text == "5" && t.y == 282;
        valueLabel |= t.text == "155" && t.y == 150 - 6;
    }
    EXPECT_TRUE(sampleLabel);
    EXPECT_TRUE(valueLabel);
    // Difference: 70 x 195 / 260 - 70 x 130 / 260 = 52.5 - 35 = 17.
    const auto* diff = c.findExact("17");
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->y, 20 - 13);
    EXPECT_EQ(c.pixel(130, 100), chart_style::kMarker);
    EXPECT_EQ(c.pixel(300, 85), chart_style::kMarker);

    // Marker 0 outside the plot: no difference label.
    in.markers.marker[0] = {10, 10};
    ChartTestCanvas c2(kW, kH);
    drawChart(d, c2, in);
    EXPECT_EQ(c2.findExact("17"), nullptr);
}

TEST(ChartMarkers, ClicksCycleThroughTheStates) {
    ChartMarkers m;
    EXPECT_TRUE(m.onMouseMove(10, 20));
    EXPECT_EQ(m.marker[0], (ChartPoint{10, 20}));
    m.onLeftClick(); // 1: marker 0 fixed
    EXPECT_TRUE(m.onMouseMove(30, 40));
    EXPECT_EQ(m.marker[0], (ChartPoint{10, 20}));
    EXPECT_EQ(m.marker[1], (ChartPoint{30, 40}));
    m.onLeftClick(); // 2: nothing moves
    EXPECT_FALSE(m.onMouseMove(50, 60));
    EXPECT_TRUE(m.onLeftClick()); // 3: both reset
    EXPECT_EQ(m.marker[0], ChartPoint{});
    EXPECT_EQ(m.marker[1], ChartPoint{});
    EXPECT_FALSE(m.onMouseMove(50, 60));
    m.onLeftClick(); // 0 again: four clicks in all
    EXPECT_EQ(m.clickState, 0);
    EXPECT_TRUE(m.onMouseMove(70, 80));
    EXPECT_EQ(m.marker[0], (ChartPoint{70, 80}));
}

// Settings no window would accept still draw without faults.
TEST(ChartDraw, DegenerateSettingsStayInBounds) {
    MLineChartData d;
    d.visible.fill(1);
    d.showThreshold = 1;
    d.thresholdChannel = 40;
    d.thresholdOffset = -77;
    d.xMin = -5;
    d.yGap = 0;
    d.dotSize = 0;
    for (int j = 0; j < 30; ++j) {
        Sample s{};
        s.fill(187);
        d.AddItem(s);
    }
    for (const auto& size : {std::pair{kW, kH}, std::pair{40, 30}, std::pair{0, 0}}) {
        ChartTestCanvas c(std::max(size.first, 1), std::max(size.second, 1));
        drawChart(d, c, pass(size.first, size.second, true));
    }
    d.ResetAll();
    ChartTestCanvas c(kW, kH);
    drawChart(d, c, pass(kW, kH));
    SUCCEED();
}

} // namespace
} // namespace orvix::graph
