/*
 * Draws series columns by passing the shared stroke sequence to the canvas's own virtual
 * primitives.
 */
#include "core/graph/ChartCanvas.h"

namespace orvix::graph {

void ChartCanvas::seriesColumns(const ChartColumn* cols, std::size_t n, int k, int dotSize,
                                bool dotsOnly) {
    // Stroke order matters: a joining line starts at the position the previous column left.
    strokeSeriesColumns(
        cols, n, k, dotSize, dotsOnly,
        [this](int l, int t, int r, int b) { rectangle(l, t, r, b); },
        [this](int x, int y) { moveTo(x, y); }, [this](int x, int y) { lineTo(x, y); });
}

} // namespace orvix::graph
