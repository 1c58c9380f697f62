// A live chart that scrolls is moved by whole pixels and only its changed columns are drawn
// again; every such frame must be exactly the picture a whole pass draws of the same samples.
#include "core/graph/ChartFrames.h"

#include "core/graph/RasterCanvas.h"
#include "sim/TouchModel.h"

#include <gtest/gtest.h>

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
        auto poll = [&] {
            const sim::ChannelFrame f = model.sample(static_cast<uint64_t>(j++) * 10);
            Sample s{};
            for (std::size_t ch = 0; ch < kChannels; ++ch) {
                s[ch] = f.rel[ch % sim::kTouchChannels] + (ch / 8 == 1 ? f.base[ch % 8] : 0);
            }
            d.AddItem(s);
        };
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
            for (std::size_t i = 0; i < fresh.pixels.size(); ++i) {
                if (fresh.pixels[i] != kept.pixels[i]) {
                    ADD_FAILURE() << "frame " << frame << ": pixel (" << i % kW << ", " << i / kW
                                  << ") differs from a whole pass";
                    ++mismatches;
                    break;
                }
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

} // namespace
} // namespace orvix::graph
