#include "core/graph/RasterCanvas.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace orvix::graph {

namespace {
constexpr Argb kWhite = 0xFFFFFFFF;
// Coordinates far outside any window are pulled in so that loops stay short.
constexpr int kFar = 1 << 20;
int tame(int v) {
    return std::clamp(v, -kFar, kFar);
}
// Rows of a join from one column to the next that lie in the first of the two columns (the
// upper half, rounded up); the rest lie in the second.
int joinFirstRows(int n) {
    return n <= 2 ? 1 : (n - 1) / 2 + 1;
}
// n pixels of one colour from p on, four to a store where there are four (the last four
// overlap the ones before: the same colour written twice).
void fillPixels(uint32_t* p, std::size_t n, Argb c) {
    if (n < 4) {
        for (std::size_t k = 0; k < n; ++k) {
            p[k] = c;
        }
        return;
    }
    const std::array<uint32_t, 4> four{c, c, c, c};
    for (std::size_t k = 0; k + 4 <= n; k += 4) {
        std::memcpy(p + k, four.data(), sizeof four);
    }
    std::memcpy(p + n - 4, four.data(), sizeof four);
}
} // namespace

RasterCanvas::RasterCanvas(uint32_t* pixels, int width, int height, int stride)
    : pixels_(pixels), width_(std::max(width, 0)), height_(std::max(height, 0)), stride_(stride),
      clipX1_(width_), clipY1_(height_) {}

void RasterCanvas::setClip(const ChartRect& clip) {
    clipX0_ = std::clamp(clip.x0, 0, width_);
    clipY0_ = std::clamp(clip.y0, 0, height_);
    clipX1_ = std::clamp(clip.x1, clipX0_, width_);
    clipY1_ = std::clamp(clip.y1, clipY0_, height_);
}

void RasterCanvas::moveLeft(const ChartRect& area, int d) {
    const int x0 = std::clamp(area.x0, 0, width_);
    const int x1 = std::clamp(area.x1, x0, width_);
    const int y0 = std::clamp(area.y0, 0, height_);
    const int y1 = std::clamp(area.y1, y0, height_);
    if (d <= 0 || d >= x1 - x0) {
        return;
    }
    const auto bytes = static_cast<std::size_t>(x1 - x0 - d) * sizeof(uint32_t);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(y) * stride_;
        std::memmove(row + x0, row + x0 + d, bytes);
    }
}

uint32_t RasterCanvas::pixel(int x, int y) const {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(height_)) {
        return pixels_[static_cast<std::ptrdiff_t>(y) * stride_ + x];
    }
    return 0;
}

void RasterCanvas::hspan(int x0, int x1, int y, Argb c) {
    if (y < clipY0_ || y >= clipY1_) {
        return;
    }
    x0 = std::max(x0, clipX0_);
    x1 = std::min(x1, clipX1_ - 1);
    if (x0 <= x1) {
        fillPixels(pixels_ + static_cast<std::ptrdiff_t>(y) * stride_ + x0,
                   static_cast<std::size_t>(x1 - x0 + 1), c);
    }
}

void RasterCanvas::fillRect(int x, int y, int w, int h, Argb colour) {
    x = tame(x);
    y = tame(y);
    const int y0 = std::max(y, clipY0_);
    const int y1 = std::min(y + tame(h), clipY1_);
    const int x0 = std::max(x, clipX0_);
    const int x1 = std::min(x + tame(w), clipX1_);
    if (y0 >= y1 || x0 >= x1) {
        return;
    }
    // One row filled, the others copied from it (a block copy is far quicker than a loop).
    hspan(x0, x1 - 1, y0, colour);
    const uint32_t* src = pixels_ + static_cast<std::ptrdiff_t>(y0) * stride_ + x0;
    const auto bytes = static_cast<std::size_t>(x1 - x0) * sizeof(uint32_t);
    for (int yy = y0 + 1; yy < y1; ++yy) {
        std::memcpy(pixels_ + static_cast<std::ptrdiff_t>(yy) * stride_ + x0, src, bytes);
    }
}

void RasterCanvas::setPen(Argb colour, int width) {
    pen_ = colour;
    penWidth_ = std::clamp(width, 1, 64);
}

void RasterCanvas::moveTo(int x, int y) {
    curX_ = tame(x);
    curY_ = tame(y);
}

// A wide pen paints a square of its width centred on each point of the line.
void RasterCanvas::stamp(int x, int y) {
    const int a = penWidth_ / 2;
    for (int yy = y - a; yy < y - a + penWidth_; ++yy) {
        hspan(x - a, x - a + penWidth_ - 1, yy, pen_);
    }
}

void RasterCanvas::lineTo(int x, int y) {
    x = tame(x);
    y = tame(y);
    int x0 = curX_;
    int y0 = curY_;
    curX_ = x;
    curY_ = y;
    const bool thin = penWidth_ == 1;
    // Lines entirely outside the buffer (plus the pen) draw nothing.
    const int m = penWidth_;
    if ((x0 < -m && x < -m) || (y0 < -m && y < -m) || (x0 >= width_ + m && x >= width_ + m) ||
        (y0 >= height_ + m && y >= height_ + m)) {
        return;
    }
    // Straight lines as spans, only their part inside the clip: the grid and the axes cross the
    // whole plot, and a partial redraw needs only a few columns of them.
    if (y0 == y || x0 == x) {
        // The points the line covers: a 1-pixel line leaves out its end point.
        const bool flat = y0 == y;
        const int from = flat ? x0 : y0;
        int to = flat ? x : y;
        if (thin) {
            if (from == to) {
                return;
            }
            to += from < to ? -1 : 1;
        }
        const int lo = std::min(from, to);
        const int hi = std::max(from, to);
        // A wider pen stamps a square of its width centred on every point.
        const int a = thin ? 0 : penWidth_ / 2;
        const int w = thin ? 1 : penWidth_;
        if (flat) {
            for (int yy = y - a; yy < y - a + w; ++yy) {
                hspan(lo - a, hi - a + w - 1, yy, pen_);
            }
        } else {
            for (int yy = std::max(lo - a, clipY0_); yy <= std::min(hi - a + w - 1, clipY1_ - 1);
                 ++yy) {
                hspan(x - a, x - a + w - 1, yy, pen_);
            }
        }
        return;
    }
    const bool inside = inClip(x0, y0) && inClip(x, y);
    if (thin && inside) {
        lineInside(x0, y0, x, y);
        return;
    }
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        const bool last = x0 == x && y0 == y;
        if (last && thin) {
            break; // a 1-pixel line leaves out its end point
        }
        if (thin) {
            plot(x0, y0, pen_);
        } else {
            stamp(x0, y0);
        }
        if (last) {
            break;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// A 1-pixel line between two points inside the buffer, without its end point. Members are
// read into locals first: a pixel store could otherwise alias them and force a reload a pixel.
void RasterCanvas::lineInside(int x0, int y0, int x1, int y1) {
    const Argb pen = pen_;
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int syRow = y0 < y1 ? 1 : -1;
    const std::ptrdiff_t sy = y0 < y1 ? stride_ : -stride_;
    uint32_t* p = pixels_ + static_cast<std::ptrdiff_t>(y0) * stride_ + x0;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        *p = pen;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
            p += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += syRow;
            p += sy;
        }
    }
}

void RasterCanvas::rectangle(int left, int top, int right, int bottom) {
    left = tame(left);
    top = tame(top);
    right = tame(right);
    bottom = tame(bottom);
    if (right <= left || bottom <= top) {
        return;
    }
    if (penWidth_ == 1 && left >= clipX0_ && top >= clipY0_ && right <= clipX1_ &&
        bottom <= clipY1_) {
        // The common dot: outline on the outermost pixels, white inside, all in the buffer.
        uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(top) * stride_;
        for (int y = top; y < bottom; ++y, row += stride_) {
            const bool edge = y == top || y == bottom - 1;
            row[left] = pen_;
            for (int x = left + 1; x < right - 1; ++x) {
                row[x] = edge ? pen_ : kWhite;
            }
            row[right - 1] = pen_;
        }
        return;
    }
    for (int y = top; y < bottom; ++y) {
        hspan(left, right - 1, y, kWhite);
    }
    // The outline runs along the outermost pixels; a wider pen grows about that line.
    const int a = penWidth_ / 2;
    const int b = penWidth_ - 1 - a;
    const int x0 = left - a;
    const int x1 = right - 1 + b;
    for (int y = top - a; y <= top + b; ++y) {
        hspan(x0, x1, y, pen_);
    }
    for (int y = bottom - 1 - a; y <= bottom - 1 + b; ++y) {
        hspan(x0, x1, y, pen_);
    }
    for (int y = top - a; y <= bottom - 1 + b; ++y) {
        hspan(left - a, left + b, y, pen_);
        hspan(right - 1 - a, right - 1 + b, y, pen_);
    }
}

void RasterCanvas::seriesColumns(const ChartColumn* cols, std::size_t n, int k, int dotSize,
                                 bool dotsOnly) {
    if (!directSeries_) {
        ChartCanvas::seriesColumns(cols, n, k, dotSize, dotsOnly);
        return;
    }
    if (k == 1 && dotSize == 1 && penWidth_ == 1) {
        thinColumns(cols, n, dotsOnly);
        return;
    }
    // The same strokes, called without dispatch.
    strokeSeriesColumns(
        cols, n, k, dotSize, dotsOnly,
        [this](int l, int t, int r, int b) { RasterCanvas::rectangle(l, t, r, b); },
        [this](int x, int y) { RasterCanvas::moveTo(x, y); },
        [this](int x, int y) { RasterCanvas::lineTo(x, y); });
}

// The 1-pixel line from (x, y0) to (x + 1, y1) without its end point, as lineInside draws it:
// the upper half of the rows (rounded up) in the first column, the rest in the second.
void RasterCanvas::joinNextColumn(int x, int y0, int y1, Argb pen, std::ptrdiff_t stride,
                                  bool firstColumn, bool secondColumn) {
    const int n = std::abs(y1 - y0);
    const int firstRows = joinFirstRows(n);
    const std::ptrdiff_t step = y0 < y1 ? stride : -stride;
    uint32_t* p = pixels_ + static_cast<std::ptrdiff_t>(y0) * stride + x;
    if (firstColumn) {
        for (int k = 0; k < firstRows; ++k, p += step) {
            *p = pen;
        }
    } else {
        p += firstRows * step;
    }
    if (!secondColumn) {
        return;
    }
    ++p; // the same row, one column on
    for (int k = firstRows; k < n; ++k, p += step) {
        *p = pen;
    }
}

// The common series (1-pixel pen, 2 x 2 dots) written pixel by pixel: the same pixels the
// strokes make, as every one of them is in the pen's colour. Column x takes the span lo..hi
// and the dots' upper row above it; the column before takes the dots' left halves.
void RasterCanvas::thinColumns(const ChartColumn* cols, std::size_t n, bool dotsOnly) {
    if (n == 0) {
        return;
    }
    // A whole pass has every column inside the clip; a strip of a scrolled frame has columns
    // that reach only one of their two pixel columns into it.
    if (cols[0].x > clipX0_ && cols[n - 1].x < clipX1_) {
        thinColumnsIn<false>(cols, n, dotsOnly);
    } else {
        thinColumnsIn<true>(cols, n, dotsOnly);
    }
}

// Rows top..bottom (top <= bottom) of one pixel column, four at a time (a last group of fewer
// rows repeats the bottom one), so that a short run takes one pass with no loop to mispredict.
void RasterCanvas::fillColumn(uint32_t* column, int top, int bottom, Argb pen,
                              std::ptrdiff_t stride) {
    uint32_t* p = column + static_cast<std::ptrdiff_t>(top) * stride;
    uint32_t* const last = column + static_cast<std::ptrdiff_t>(bottom) * stride;
    while (p < last) {
        const std::ptrdiff_t rest = last - p;
        p[0] = pen;
        p[std::min(stride, rest)] = pen;
        p[std::min(2 * stride, rest)] = pen;
        p[std::min(3 * stride, rest)] = pen;
        p += std::min(4 * stride, rest);
    }
    *last = pen;
}

template <bool kClipColumns>
void RasterCanvas::thinColumnsIn(const ChartColumn* cols, std::size_t n, bool dotsOnly) {
    const Argb pen = pen_;
    const std::ptrdiff_t stride = stride_;
    const int x0 = clipX0_;
    const int x1 = clipX1_;
    const int y0 = clipY0_ + 1;
    const int y1 = clipY1_;
    auto inside = [&](const ChartColumn& c) { return c.lo >= y0 && c.hi < y1; };
    auto dotLeft = [&](uint32_t* l, int row) {
        l[static_cast<std::ptrdiff_t>(row - 1) * stride] = pen;
        l[static_cast<std::ptrdiff_t>(row) * stride] = pen;
    };
    // The column before wrote this column's dots' left halves, the first half of the join into
    // it, and where the join's second half reaches (joinRow).
    bool joined = false;
    int joinRow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const ChartColumn c = cols[i];
        // A trace that keeps to one row or two neighbouring ones over columns side by side (a
        // baseline, a quiet channel whose noise crosses a row): joined from the one before and
        // to the next within them, a column writes the rows from the upper of the two
        // neighbours' tops (less the dots' upper row) to the lower of its bottom, the join's
        // row and the next one's bottom: one of three rows always, the other two as the rows
        // say.
        if (!kClipColumns && joined) {
            const int band = std::max(c.hi, joinRow);
            auto inBand = [&](const ChartColumn& d) { return d.lo >= band - 1 && d.hi <= band; };
            if (std::min(c.lo, joinRow) >= band - 1 && c.lo >= y0) {
                std::size_t j = i;
                while (j + 1 < n && cols[j + 1].x == cols[j].x + 1 && inBand(cols[j + 1]) &&
                       cols[j + 1].lo >= y0) {
                    ++j;
                }
                if (j > i) {
                    uint32_t* const middle =
                        pixels_ + static_cast<std::ptrdiff_t>(band - 1) * stride;
                    uint32_t spare = 0;
                    int join = joinRow;
                    for (std::size_t k = i; k < j; ++k) {
                        const ChartColumn& a = cols[k];
                        const ChartColumn& b = cols[k + 1];
                        uint32_t* p = middle + a.x;
                        const bool above = std::min(a.lo, b.lo) < band;
                        const bool below = std::max({a.hi, join, b.hi}) == band;
                        p[0] = pen;
                        *(above ? p - stride : &spare) = pen;
                        *(below ? p + stride : &spare) = pen;
                        join = b.first;
                    }
                    curX_ = cols[j - 1].x;
                    curY_ = cols[j - 1].last;
                    joinRow = join;
                    i = j - 1;
                    continue;
                }
            }
        }
        // Rows wholly inside (with the dots' upper row): written here, each of the two pixel
        // columns a column touches (x - 1 and x) only where it lies inside the clip.
        const bool rowsInside = inside(c);
        const bool here = !kClipColumns || (c.x >= x0 && c.x < x1);
        const bool left = !kClipColumns || (c.x > x0 && c.x <= x1);
        if (i > 0 && !dotsOnly && !joined) {
            const bool fromInside = curY_ >= y0 && curY_ < y1;
            if (rowsInside && curX_ == c.x - 1 && fromInside) {
                joinNextColumn(curX_, curY_, c.first, pen, stride, left, here);
            } else if (!kClipColumns && rowsInside && fromInside && curX_ >= x0) {
                // Across a gap, both ends inside: the line without the clipping checks.
                lineInside(curX_, curY_, c.x, c.first);
                curX_ = c.x;
                curY_ = c.first;
            } else {
                RasterCanvas::lineTo(c.x, c.first);
            }
        }
        if (!rowsInside || (dotsOnly && c.lo != c.hi)) {
            strokeSeriesColumns(
                &c, 1, 1, 1, dotsOnly,
                [this](int l, int t, int r, int b) { RasterCanvas::rectangle(l, t, r, b); },
                [this](int x, int y) { RasterCanvas::moveTo(x, y); },
                [this](int x, int y) { RasterCanvas::lineTo(x, y); });
            continue;
        }
        uint32_t* col = pixels_ + c.x;
        if (left && !joined) {
            // The dots' left halves: rows lo and hi, and first when it lies between them.
            dotLeft(col - 1, c.lo);
            if (c.hi != c.lo) {
                dotLeft(col - 1, c.hi);
                if (c.first != c.lo && c.first != c.hi) {
                    dotLeft(col - 1, c.first);
                }
            }
        }
        int top = c.lo - 1;
        int bottom = c.hi;
        if (joined) {
            top = std::min(top, joinRow);
            bottom = std::max(bottom, joinRow);
        }
        // A whole pass writes each pixel column once: the next column, when it stands right
        // beside this one and wholly inside, has its dots' left halves and the first half of
        // the join into it written here, and the rows the join's two halves take merge with
        // the span into one run per column.
        joined = !kClipColumns && !dotsOnly && i + 1 < n && cols[i + 1].x == c.x + 1 &&
                 inside(cols[i + 1]);
        if (joined) {
            const ChartColumn& d = cols[i + 1];
            const int rows = std::abs(d.first - c.last);
            const int firstRows = joinFirstRows(rows);
            const int dir = d.first < c.last ? -1 : 1;
            const int firstEnd = c.last + (firstRows - 1) * dir;
            top = std::min(top, firstEnd);
            bottom = std::max(bottom, firstEnd);
            joinRow = firstRows < rows ? c.last + firstRows * dir : d.first;
            dotLeft(col, d.lo);
            dotLeft(col, d.hi);
            dotLeft(col, d.first);
        }
        if (here) {
            fillColumn(col, top, bottom, pen, stride);
        }
        curX_ = c.x;
        curY_ = c.last;
    }
}

int RasterCanvas::textWidth(std::string_view text) {
    return static_cast<int>(text.size()) * kCellWidth;
}

} // namespace orvix::graph
