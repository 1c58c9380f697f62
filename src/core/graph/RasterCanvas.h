#pragma once
// A ChartCanvas that draws lines and rectangles straight into a 32-bit pixel buffer
// (0xFFRRGGBB, rows top first). Text is left to a subclass: this one measures every
// character as a fixed cell and draws nothing, which is what benchmarks and the pixel
// tests of the geometry need.
#include "core/graph/ChartCanvas.h"

#include <cstdint>

namespace orvix::graph {

class RasterCanvas : public ChartCanvas {
public:
    // The buffer is borrowed; stride is in pixels.
    RasterCanvas(uint32_t* pixels, int width, int height, int stride);

    void fillRect(int x, int y, int w, int h, Argb colour) override;
    void setPen(Argb colour, int width) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void rectangle(int left, int top, int right, int bottom) override;
    void seriesColumns(const ChartColumn* cols, std::size_t n, int k, int dotSize,
                       bool dotsOnly) override;

    // Draw whole series straight into the pixels instead of through the (virtual) primitives.
    // Off by default: a subclass that watches the primitives then sees every one of them.
    void setDirectSeries(bool on) { directSeries_ = on; }

    bool keepsPixels() const override { return true; }
    void setClip(const ChartRect& clip) override;
    void moveLeft(const ChartRect& area, int d) override;

    void setTextColor(Argb colour) override { textColour_ = colour; }
    int textWidth(std::string_view text) override;
    int textHeight() override { return kCellHeight; }
    void textOut(int, int, std::string_view) override {}

    // Fixed text cell of the measuring stub.
    static constexpr int kCellWidth = 7;
    static constexpr int kCellHeight = 13;

    uint32_t pixel(int x, int y) const;

protected:
    Argb textColour_ = 0xFF000000;

private:
    bool inClip(int x, int y) const {
        return x >= clipX0_ && x < clipX1_ && y >= clipY0_ && y < clipY1_;
    }
    void plot(int x, int y, Argb c) {
        if (inClip(x, y)) {
            pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x] = c;
        }
    }
    void stamp(int x, int y);
    void lineInside(int x0, int y0, int x1, int y1);
    void hspan(int x0, int x1, int y, Argb c);
    void thinColumns(const ChartColumn* cols, std::size_t n, bool dotsOnly);
    template <bool kClipColumns>
    void thinColumnsIn(const ChartColumn* cols, std::size_t n, bool dotsOnly);
    static void fillColumn(uint32_t* column, int top, int bottom, Argb pen, std::ptrdiff_t stride);
    void joinNextColumn(int x, int y0, int y1, Argb pen, std::ptrdiff_t stride, bool firstColumn,
                        bool secondColumn);

    uint32_t* pixels_;
    int width_;
    int height_;
    int stride_;
    // Drawing limit: the whole buffer unless setClip() narrowed it.
    int clipX0_ = 0;
    int clipY0_ = 0;
    int clipX1_;
    int clipY1_;
    Argb pen_ = 0xFF000000;
    int penWidth_ = 1;
    int curX_ = 0;
    int curY_ = 0;
    bool directSeries_ = false;
};

} // namespace orvix::graph
