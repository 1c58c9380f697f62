// Straight lines are drawn as spans of their part inside the clip; they must cover exactly the
// pixels the point-by-point line covers (end point left out of 1-pixel lines, a square of the
// pen's width stamped on every point of wider ones).
#include "core/graph/RasterCanvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvix::graph {
namespace {

constexpr int kW = 40;
constexpr int kH = 30;

// The point-by-point line, clipped pixel by pixel.
std::vector<uint32_t> stepwise(int x0, int y0, int x1, int y1, int pen, const ChartRect& clip) {
    std::vector<uint32_t> px(kW * kH, 0);
    auto plot = [&](int x, int y) {
        if (x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1) {
            px[static_cast<std::size_t>(y * kW + x)] = 1;
        }
    };
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
    const int sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    for (int k = 0; k <= n; ++k) {
        if (pen == 1 && k == n) {
            break;
        }
        const int x = x0 + sx * k;
        const int y = y0 + sy * k;
        for (int dy = 0; dy < pen; ++dy) {
            for (int dx = 0; dx < pen; ++dx) {
                plot(x - pen / 2 + dx, y - pen / 2 + dy);
            }
        }
    }
    return px;
}

TEST(RasterCanvas, StraightLinesCoverThePixelsOfTheStepwiseLine) {
    struct Line {
        int x0, y0, x1, y1;
    };
    const Line lines[] = {{2, 5, 35, 5},   {35, 6, 2, 6},   {7, 1, 7, 28}, {8, 28, 8, 1},
                          {-10, 3, 60, 3}, {5, -9, 5, 50},  {4, 4, 4, 4},  {0, 0, 39, 0},
                          {39, 29, 0, 29}, {20, 15, 21, 15}};
    const ChartRect clips[] = {{0, 0, kW, kH}, {10, 4, 18, 12}, {0, 0, 1, 1}};
    for (const int pen : {1, 2, 3}) {
        for (const ChartRect& clip : clips) {
            for (const Line& l : lines) {
                std::vector<uint32_t> px(kW * kH, 0);
                RasterCanvas c(px.data(), kW, kH, kW);
                c.setClip(clip);
                c.setPen(1, pen);
                c.moveTo(l.x0, l.y0);
                c.lineTo(l.x1, l.y1);
                EXPECT_EQ(px, stepwise(l.x0, l.y0, l.x1, l.y1, pen, clip))
                    << "pen " << pen << ", line (" << l.x0 << ", " << l.y0 << ") to (" << l.x1
                    << ", " << l.y1 << "), clip x " << clip.x0 << ".." << clip.x1;
            }
        }
    }
}

} // namespace
} // namespace orvix::graph
