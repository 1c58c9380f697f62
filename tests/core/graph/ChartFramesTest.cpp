// A live chart that scrolls is moved by whole pixels and only its changed columns are drawn
// again; every such frame must be exactly the picture a whole pass draws of the same samples.
#include "core/graph/ChartFrames.h"

#include "core/graph/RasterCanvas.h"
#include "sim/TouchModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix::graph {
namespace {

struct Case {
    const char* name;
    int32_t limit;
    uint8_t dotsOnly;
    bool threshold;
    uint32_t visibleMask;
};

class Surface {
public:
    Surface(int w, int h)
        : pixels(static_cast<std::size_t>(w) * h), canvas(pixels.data(), w, h, w) {
        canvas.setDirectSeries(true);
    }
    std::vector<uint32_t> pixels;
    RasterCanvas canvas;
};

// Poll j of the virtual bridge's touch model as a chart sample: the touch deltas, with the
// baselines added on channels 8..15.
Sample touchSample(sim::TouchModel& model, int j) {
    const sim::ChannelFrame f = model.sample(static_cast<uint64_t>(j) * 10);
    Sample s{};
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        s[ch] = f.rel[ch % sim::kTouchChannels] + (ch / 8 == 1 ? f.base[ch % 8] : 0);
    }
    return s;
}

// The first pixel where a and b differ, as a message; empty when they are the same.
std::string firstDifference(const Surface& a, const Surface& b, int w) {
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            return "pixel (" + std::to_string(i % static_cast<std::size_t>(w)) + ", " +
                   std::to_string(i / static_cast<std::size_t>(w)) + ") differs";
        }
    }
    return {};
}

ChartPassInput livePass(int w, int h) {
    ChartPassInput in;
    in.width = w;
    in.height = h;
    in.live = true;
    return in;
}

TEST(ChartFrames, ScrolledFramesMatchAWholePassOfTheSameSamples) {
    const Case cases[] = {
        {"spans, ~6 samples a column", 5000, 0, false, 0xFFFFFFFF},
        {"spans, sparse columns", 300, 0, true, 0x0000FF0F},
        {"dots only", 2000, 1, false, 0x00FF00FF},
    };
    constexpr int kW = 900;
    constexpr int kH = 320;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MLineChartData d;
        d.limit = c.limit;
        d.xMax = c.limit;
        d.dotsOnly = c.dotsOnly;
        for (int ch = 0; ch < kChannels; ++ch) {
            d.visible[static_cast<std::size_t>(ch)] = (c.visibleMask >> ch) & 1;
        }
        if (c.threshold) {
            d.showThreshold = 1;
            d.thresholdChannel = 2;
            d.thresholdOffset = 40;
        }
        const ChartPassInput in = livePass(kW, kH);
        Surface kept(kW, kH);
        ChartFrames frames;
        sim::TouchModel model(5);
        int scrolled = 0;
        int mismatches = 0;
        int j = 0;
        auto poll = [&] { d.AddItem(touchSample(model, j++)); };
        // Start at the limit: the chart scrolls from the first frame on.
        for (int k = 0; k < c.limit; ++k) {
            poll();
        }
        for (int frame = 0; frame < 400 && mismatches == 0; ++frame) {
            // One to six polls a frame, as a 33 ms frame at 100 polls/s brings.
            for (int k = 0; k < 1 + frame % 6; ++k) {
                poll();
            }
            const std::vector<ChartRect> changed = frames.draw(d, kept.canvas, in);
            const bool whole = changed.size() == 1 && changed[0] == ChartRect{0, 0, kW, kH};
            scrolled += whole ? 0 : 1;
            Surface fresh(kW, kH);
            renderChart(d, fresh.canvas, in, frames.geometry());
            if (const std::string diff = firstDifference(fresh, kept, kW); !diff.empty()) {
                ADD_FAILURE() << "frame " << frame << ": " << diff << " from a whole pass";
                ++mismatches;
            }
        }
        EXPECT_GT(scrolled, 100) << "most frames only scroll";
    }
}

// Whatever changes the look draws the picture whole again, laid out afresh.
TEST(ChartFrames, ARangeChangeOrAClearDrawsWholeInThePlainLayout) {
    constexpr int kW = 600;
    constexpr int kH = 200;
    MLineChartData d;
    d.limit = 1000;
    d.xMax = 1000;
    d.visible[0] = 1;
    const ChartPassInput in = livePass(kW, kH);
    Surface kept(kW, kH);
    ChartFrames frames;
    auto add = [&](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) {
            Sample s{};
            s[0] = v + static_cast<uint32_t>(k % 7);
            d.AddItem(s);
        }
    };
    add(500, 1000);
    EXPECT_EQ(frames.draw(d, kept.canvas, in).size(), 1u);
    add(500, 5);
    EXPECT_GT(frames.draw(d, kept.canvas, in).size(), 1u);
    EXPECT_GT(frames.geometry().phase, 0);
    EXPECT_TRUE(frames.draw(d, kept.canvas, in).empty()) << "nothing new, nothing drawn";
    add(900, 3); // a new maximum widens the range
    const std::vector<ChartRect> changed = frames.draw(d, kept.canvas, in);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (ChartRect{0, 0, kW, kH}));
    EXPECT_EQ(frames.geometry().phase, 0);
    d.RequestClear();
    add(500, 1000);
    EXPECT_EQ(frames.draw(d, kept.canvas, in).size(), 1u);
    EXPECT_EQ(frames.geometry().phase, 0);
}

// A frame whose look changed (each one while the chart fills up) goes to the pixels shown when
// they are offered, and the kept pixels are left alone; the first frame whose look holds again
// (the chart at its limit) is drawn whole into the kept pixels, and the frames after it scroll
// from there (the chart then says it scrolls). Offered none, a frame goes to the kept pixels.
TEST(ChartFrames, FramesNotKeptGoToTheShownPixels) {
    constexpr int kW = 600;
    constexpr int kH = 220;
    MLineChartData d;
    d.limit = 400;
    d.xMax = 400;
    d.visible.fill(1);
    const ChartPassInput in = livePass(kW, kH);
    Surface kept(kW, kH);
    Surface shown(kW, kH);
    bool offer = true;
    int asked = 0;
    const ChartFrames::ShownCanvas shownCanvas = [&]() -> ChartCanvas* {
        ++asked;
        return offer ? &shown.canvas : nullptr;
    };
    ChartFrames frames;
    sim::TouchModel model(3);
    int j = 0;
    auto matches = [&](const Surface& drawn) {
        Surface fresh(kW, kH);
        renderChart(d, fresh.canvas, in, frames.geometry());
        return firstDifference(fresh, drawn, kW);
    };
    for (int k = 0; k < 300; ++k) {
        d.AddItem(touchSample(model, j++));
    }
    const std::vector<uint32_t> untouched = kept.pixels;
    for (int frame = 0; frame < 20; ++frame) {
        d.AddItem(touchSample(model, j++));
        frames.draw(d, kept.canvas, in, shownCanvas);
        ASSERT_EQ(matches(shown), "") << "filling, frame " << frame;
    }
    EXPECT_EQ(asked, 20);
    EXPECT_TRUE(kept.pixels == untouched) << "the kept pixels are left alone";
    EXPECT_FALSE(frames.scrolling());
    offer = false;
    d.AddItem(touchSample(model, j++));
    frames.draw(d, kept.canvas, in, shownCanvas);
    EXPECT_EQ(matches(kept), "") << "none offered: the frame goes to the kept pixels";
    offer = true;
    for (int k = 0; k < 100; ++k) { // past the limit
        d.AddItem(touchSample(model, j++));
    }
    frames.draw(d, kept.canvas, in, shownCanvas);
    ASSERT_EQ(matches(shown), "") << "the frame that reaches the limit still changed the look";
    asked = 0;
    int scrolled = 0;
    for (int frame = 0; frame < 30; ++frame) {
        for (int k = 0; k < 1 + frame % 3; ++k) {
            d.AddItem(touchSample(model, j++));
        }
        scrolled += frames.draw(d, kept.canvas, in, shownCanvas).size() > 1 ? 1 : 0;
        ASSERT_EQ(matches(kept), "") << "at the limit, frame " << frame;
    }
    EXPECT_EQ(asked, 0) << "every frame at the limit is kept";
    EXPECT_GT(scrolled, 25);
    EXPECT_TRUE(frames.scrolling());
    frames.forget();
    EXPECT_FALSE(frames.scrolling()) << "the kept pixels no longer hold the last frame";
}

// A chart keeps the rows of its samples from pass to pass; every pass drawn from them, while
// the chart fills up, after its limit is lowered and after a clear, is the picture a pass that
// works every row out afresh draws, values outside the window included.
TEST(ChartFrames, RowsKeptBetweenPassesMatchAFreshPass) {
    constexpr int kW = 700;
    constexpr int kH = 260;
    MLineChartData d;
    d.limit = 3000;
    d.xMax = 3000;
    d.visible.fill(1);
    d.showThreshold = 1;
    d.thresholdChannel = 3;
    d.thresholdOffset = 25;
    const ChartPassInput in = livePass(kW, kH);
    Surface kept(kW, kH);
    ChartFrames frames;
    sim::TouchModel model(9);
    int j = 0;
    int outside = 0;
    auto poll = [&] {
        const Sample s = touchSample(model, j++);
        for (const uint32_t v : s) {
            outside += v < d.validMin || v > d.validMax;
        }
        d.AddItem(s);
    };
    auto frameMatches = [&](const char* step, int frame) {
        frames.draw(d, kept.canvas, in);
        Surface fresh(kW, kH);
        renderChart(d, fresh.canvas, in, frames.geometry());
        const std::string diff = firstDifference(fresh, kept, kW);
        EXPECT_EQ(diff, "") << step << ", frame " << frame << ": differs from a fresh pass";
        return diff.empty();
    };
    // Values beyond the window's edges sit on them and break the rows' order in a column.
    d.SetValidRange(2, 700);
    for (int frame = 0; frame < 300; ++frame) {
        for (int k = 0; k < 1 + frame % 7; ++k) {
            poll();
        }
        ASSERT_TRUE(frameMatches("filling", frame));
    }
    d.limit = 600; // drops most samples from the front
    for (int frame = 0; frame < 20; ++frame) {
        poll();
        ASSERT_TRUE(frameMatches("lowered limit", frame));
    }
    d.RequestClear();
    for (int frame = 0; frame < 40; ++frame) {
        for (int k = 0; k < 5; ++k) {
            poll();
        }
        ASSERT_TRUE(frameMatches("after a clear", frame));
    }
    EXPECT_GT(outside, 0) << "some values lie outside the window";
}

} // namespace
} // namespace orvix::graph
