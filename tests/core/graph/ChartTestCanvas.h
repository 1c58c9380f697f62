/*
 * Lets a test inspect a chart by what was drawn: text is kept as data in texts and leaves no
 * pixels, while rectangles go both to dots and into the buffer. The pen must be set before a
 * rectangle, since a dot takes the pen colour of that moment.
 */
#pragma once
// A raster canvas for chart tests: draws the geometry into its own buffer and records every
// text and dot with the colour it was drawn in.
#include "core/graph/RasterCanvas.h"

#include <string>
#include <vector>

namespace orvix::graph::test {

class ChartTestCanvas : public RasterCanvas {
public:
    struct Text {
        int x, y;
        std::string text;
        Argb colour;
    };
    struct Dot {
        int left, top, right, bottom;
        Argb pen;
    };

    ChartTestCanvas(int w, int h)
        : ChartTestCanvas(std::vector<uint32_t>(static_cast<std::size_t>(w * h), 0), w, h) {}

    void textOut(int x, int y, std::string_view t) override {
        texts.push_back({x, y, std::string(t), textColour_});
    }
    void setPen(Argb colour, int width) override {
        pen = colour;
        RasterCanvas::setPen(colour, width);
    }
    void rectangle(int l, int t, int r, int b) override {
        dots.push_back({l, t, r, b, pen});
        RasterCanvas::rectangle(l, t, r, b);
    }

    // An empty prefix matches the first text. The pointer leads into texts, so it is no longer
    // valid once a later textOut makes the vector grow.
    const Text* findText(const std::string& prefix) const {
        for (const auto& t : texts) {
            if (t.text.rfind(prefix, 0) == 0) {
                return &t;
            }
        }
        return nullptr;
    }

    const Text* findExact(const std::string& text) const {
        for (const auto& t : texts) {
            if (t.text == text) {
                return &t;
            }
        }
        return nullptr;
    }

    std::vector<Text> texts;
    std::vector<Dot> dots;
    Argb pen = 0;

private:
    // The base receives buf.data() before storage_ takes over the buffer. This works because
    // moving a vector hands on the same heap block.
    ChartTestCanvas(std::vector<uint32_t> buf, int w, int h)
        : RasterCanvas(buf.data(), w, h, w), storage_(std::move(buf)) {}
    std::vector<uint32_t> storage_;
};

} // namespace orvix::graph::test
