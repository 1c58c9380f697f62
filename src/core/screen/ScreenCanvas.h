#pragma once
// The surface the screen draw and the panel test draw on: the chart canvas plus the named
// font and the pixel-inverting circle those windows use. RasterScreenCanvas draws into a
// plain pixel buffer, so the pixel rules can be checked without a window.
#include "core/graph/RasterCanvas.h"

#include <string_view>

namespace orvix::screen {

class ScreenCanvas : public graph::ChartCanvas {
public:
    // Asks for a font by family name and character height in pixels.
    virtual void setFont(std::string_view family, int height) = 0;
    // A 1-pixel circle outline that inverts the pixels under it.
    virtual void invertCircle(int cx, int cy, int radius) = 0;
    // A circle outline with the pen, not filled.
    virtual void circle(int cx, int cy, int radius) = 0;
};

// Visits the pixels of a circle outline (midpoint algorithm), each once.
template <class Plot> void forEachCirclePixel(int cx, int cy, int radius, Plot plot) {
    if (radius <= 0) {
        plot(cx, cy);
        return;
    }
    int x = radius;
    int y = 0;
    int err = 1 - radius;
    while (x >= y) {
        const int pts[8][2] = {{cx + x, cy + y}, {cx + y, cy + x}, {cx - y, cy + x},
                               {cx - x, cy + y}, {cx - x, cy - y}, {cx - y, cy - x},
                               {cx + y, cy - x}, {cx + x, cy - y}};
        for (int i = 0; i < 8; ++i) {
            bool seen = false;
            for (int j = 0; j < i && !seen; ++j) {
                seen = pts[j][0] == pts[i][0] && pts[j][1] == pts[i][1];
            }
            if (!seen) {
                plot(pts[i][0], pts[i][1]);
            }
        }
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

class RasterScreenCanvas : public ScreenCanvas {
public:
    RasterScreenCanvas(uint32_t* pixels, int width, int height, int stride)
        : raster_(pixels, width, height, stride), pixels_(pixels), width_(width), height_(height),
          stride_(stride) {}

    void fillRect(int x, int y, int w, int h, graph::Argb c) override {
        raster_.fillRect(x, y, w, h, c);
    }
    void setPen(graph::Argb c, int width) override {
        pen_ = c;
        raster_.setPen(c, width);
    }
    void moveTo(int x, int y) override { raster_.moveTo(x, y); }
    void lineTo(int x, int y) override { raster_.lineTo(x, y); }
    void rectangle(int l, int t, int r, int b) override { raster_.rectangle(l, t, r, b); }
    void setTextColor(graph::Argb c) override { raster_.setTextColor(c); }
    int textWidth(std::string_view text) override { return raster_.textWidth(text); }
    int textHeight() override { return raster_.textHeight(); }
    void textOut(int x, int y, std::string_view text) override { raster_.textOut(x, y, text); }
    void setFont(std::string_view, int) override {}
    void invertCircle(int cx, int cy, int radius) override {
        forEachCirclePixel(cx, cy, radius, [this](int x, int y) {
            if (inside(x, y)) {
                uint32_t& p = pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x];
                p = (p ^ 0x00FFFFFFu) | 0xFF000000u;
            }
        });
    }
    void circle(int cx, int cy, int radius) override {
        forEachCirclePixel(cx, cy, radius, [this](int x, int y) {
            if (inside(x, y)) {
                pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x] = pen_;
            }
        });
    }
    uint32_t pixel(int x, int y) const { return raster_.pixel(x, y); }

private:
    bool inside(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(height_);
    }

    graph::RasterCanvas raster_;
    uint32_t* pixels_;
    int width_;
    int height_;
    int stride_;
    graph::Argb pen_ = 0xFF000000;
};

} // namespace orvix::screen
