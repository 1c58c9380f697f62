#pragma once
// The drawing surface a chart pass draws on. Coordinates are client pixels; the primitives
// follow the classic raster rules the chart's pixel layout was designed with: a line drawn
// with a 1-pixel pen leaves out its end point, a rectangle covers [left, right) x [top, bottom)
// with its outline on the inner edge, text is placed by the top-left corner of its cell.
#include "core/graph/ChartTypes.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace orvix::graph {

// A pixel rectangle [x0, x1) x [y0, y1).
struct ChartRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const ChartRect&) const = default;
};

// One pixel column of a series: the rows of its first and last sample in that column and the
// column's topmost (lo) and bottommost (hi) rows.
struct ChartColumn {
    int x;
    int first;
    int last;
    int lo;
    int hi;
};

// The strokes seriesColumns makes, in order, through rect(left, top, right, bottom),
// move(x, y) and line(x, y).
template <class Rect, class Move, class Line>
void strokeSeriesColumns(const ChartColumn* cols, std::size_t n, int k, int dotSize, bool dotsOnly,
                         Rect rect, Move move, Line line) {
    for (std::size_t i = 0; i < n; ++i) {
        const ChartColumn& c = cols[i];
        rect(c.x - k, c.first - dotSize, c.x + k, c.first + dotSize);
        if (i == 0 || dotsOnly) {
            move(c.x, c.first);
        } else {
            line(c.x, c.first);
        }
        if (c.lo == c.hi) {
            continue;
        }
        move(c.x, c.lo);
        line(c.x, c.hi);
        for (const int row : {c.lo, c.hi}) {
            if (row != c.first) {
                rect(c.x - k, row - dotSize, c.x + k, row + dotSize);
            }
        }
        move(c.x, c.last);
    }
}

class ChartCanvas {
public:
    virtual ~ChartCanvas() = default;

    virtual void fillRect(int x, int y, int w, int h, Argb colour) = 0;
    virtual void setPen(Argb colour, int width) = 0;
    virtual void moveTo(int x, int y) = 0;
    // Draws from the current position with the pen and makes (x, y) the current position.
    virtual void lineTo(int x, int y) = 0;
    // Outline with the pen, inside filled white.
    virtual void rectangle(int left, int top, int right, int bottom) = 0;

    virtual void setTextColor(Argb colour) = 0;
    virtual int textWidth(std::string_view text) = 0;
    virtual int textHeight() = 0;
    // Writes text with a transparent background; (x, y) is the top-left corner of the cell.
    virtual void textOut(int x, int y, std::string_view text) = 0;

    // Canvases that keep their pixels from one pass to the next can redraw part of a picture:
    // drawing limited to a rectangle, and a block of pixels moved left. Others are always
    // drawn whole.
    virtual bool keepsPixels() const { return false; }
    // Limits every drawing call that follows to the rectangle (within the canvas).
    virtual void setClip(const ChartRect&) {}
    // Moves the pixels of the area d columns to the left; the area's last d columns keep
    // what they held.
    virtual void moveLeft(const ChartRect&, int) {}

    // Draws one series column by column with the current pen: a dot (half-width k, half-height
    // dotSize, as rectangle() draws it) at the column's first row, joined by a line from the
    // previous column's last row unless the column is the first or dotsOnly is set; then, where
    // the column holds more than one row, the line from lo to hi and dots at lo and hi where
    // they differ from the first row; the current position ends at the last column's last row.
    // This version draws with the primitives above.
    virtual void seriesColumns(const ChartColumn* cols, std::size_t n, int k, int dotSize,
                               bool dotsOnly);
};

} // namespace orvix::graph
