#include "gui/graph/ChartCanvasQt.h"

#include "core/graph/ChartDraw.h"

namespace orvix::gui {

namespace {
uint32_t* beginOn(QPainter& painter, QImage& image) {
    painter.begin(&image);
    return reinterpret_cast<uint32_t*>(image.bits());
}
} // namespace

ChartCanvasQt::ChartCanvasQt(QImage& image, const QFont& font)
    : painter_(), metrics_(font), raster_(beginOn(painter_, image), image.width(), image.height(),
                                          static_cast<int>(image.bytesPerLine() / 4)) {
    painter_.setFont(font);
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    raster_.setDirectSeries(true);
}

int ChartCanvasQt::textWidth(std::string_view text) {
    return metrics_.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void ChartCanvasQt::textOut(int x, int y, std::string_view text) {
    painter_.setPen(QColor::fromRgb(textColour_));
    painter_.drawText(x, y + metrics_.ascent(),
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QFont ChartCanvasQt::chartFont() {
    QFont f(QString::fromLatin1(graph::chart_style::kFontName));
    f.setStyleHint(QFont::SansSerif);
    // The size is a cell height: shrink the em until ascent plus descent fits it.
    for (int px = graph::chart_style::kFontHeight; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= graph::chart_style::kFontHeight) {
            break;
        }
    }
    return f;
}

} // namespace orvix::gui
