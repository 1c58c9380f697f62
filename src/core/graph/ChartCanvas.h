#pragma once
// The drawing surface a chart pass draws on. Coordinates are client pixels; the primitives
// follow the classic raster rules the chart's pixel layout was designed with: a line drawn
// with a 1-pixel pen leaves out its end point, a rectangle covers [left, right) x [top, bottom)
// with its outline on the inner edge, text is placed by the top-left corner of its cell.
#include "core/graph/ChartTypes.h"

#include <string_view>

namespace orvix::graph {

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
};

} // namespace orvix::graph
