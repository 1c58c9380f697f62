/*
 * Puts text and geometry on the same image: QPainter writes the text, the raster canvas writes
 * straight to the pixels, and setFont() keeps font, metrics and painter in step.
 */
#include "gui/screen/ScreenCanvasQt.h"

namespace orvix::gui {

namespace {
uint32_t* beginOn(QPainter& painter, QImage& image) {
    painter.begin(&image);
    return reinterpret_cast<uint32_t*>(image.bits());
}
QString text(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
} // namespace

// The stride is in pixels, so 400 bytes per line become 100.
ScreenCanvasQt::ScreenCanvasQt(QImage& image)
    : painter_(), font_(namedFont("Arial", 12)), metrics_(font_),
      raster_(beginOn(painter_, image), image.width(), image.height(),
              static_cast<int>(image.bytesPerLine() / 4)) {
    painter_.setFont(font_);
    painter_.setBackgroundMode(Qt::TransparentMode);
}

QFont ScreenCanvasQt::namedFont(std::string_view family, int height) {
    QFont f(text(family));
    f.setStyleHint(QFont::SansSerif);
    // Heights below 6 are raised to 6, since Qt needs a positive pixel size.
    f.setPixelSize(std::max(height, 6));
    return f;
}

void ScreenCanvasQt::setFont(std::string_view family, int height) {
    font_ = namedFont(family, height);
    metrics_ = QFontMetrics(font_);
    painter_.setFont(font_);
}

int ScreenCanvasQt::textWidth(std::string_view t) {
    return metrics_.horizontalAdvance(text(t));
}

// y is the top of the text while drawText() wants the baseline: y 10 with ascent 11 draws at 21.
void ScreenCanvasQt::textOut(int x, int y, std::string_view t) {
    painter_.setPen(QColor::fromRgb(textColour_));
    painter_.drawText(x, y + metrics_.ascent(), text(t));
}

} // namespace orvix::gui
