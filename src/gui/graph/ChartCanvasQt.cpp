#include "gui/graph/ChartCanvasQt.h"

#include "core/graph/ChartDraw.h"

#include <algorithm>
#include <cmath>

namespace orvix::gui {

namespace {
uint32_t* beginOn(QPainter& painter, QImage& image) {
    painter.begin(&image);
    return reinterpret_cast<uint32_t*>(image.bits());
}
} // namespace

ChartTextCache::ChartTextCache(const QFont& font) : font_(font), metrics_(font) {}

std::shared_ptr<ChartTextCache> ChartTextCache::shared() {
    static std::weak_ptr<ChartTextCache> current;
    std::shared_ptr<ChartTextCache> cache = current.lock();
    if (!cache) {
        cache = std::make_shared<ChartTextCache>(ChartCanvasQt::chartFont());
        current = cache;
    }
    return cache;
}

ChartTextCache::Entry& ChartTextCache::get(std::string_view text) {
    if (const auto it = entries_.find(text); it != entries_.end()) {
        return it->second;
    }
    if (entries_.size() >= kMaxEntries) {
        entries_.clear();
    }
    // Laid out the way a static text is (each line's leading included, no width limit), and
    // measured from the same shaping: a text seen once is shaped once.
    Entry e;
    e.text = std::make_unique<QTextLayout>(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), font_);
    e.text->setCacheEnabled(true);
    e.text->beginLayout();
    qreal top = 0;
    qreal advance = 0;
    for (QTextLine line = e.text->createLine(); line.isValid(); line = e.text->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(kUnlimitedWidth);
        line.setPosition(QPointF(0, top));
        top += line.height() + std::min<qreal>(0, std::ceil(line.leading()));
        advance = std::max(advance, line.horizontalAdvance());
    }
    e.text->endLayout();
    e.width = qRound(advance);
    return entries_.emplace(std::string(text), std::move(e)).first->second;
}

const QImage& ChartTextCache::image(Entry& entry, graph::Argb colour) {
    for (const auto& [c, image] : entry.images) {
        if (c == colour) {
            return image;
        }
    }
    QImage image(entry.width + 2 * kOverhang, metrics_.height() + 2 * kOverhang,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font_);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QColor::fromRgb(colour));
    entry.text->draw(&painter, QPointF(kOverhang, kOverhang));
    painter.end();
    entry.images.emplace_back(colour, std::move(image));
    return entry.images.back().second;
}

ChartCanvasQt::ChartCanvasQt(QImage& image, ChartTextCache& texts)
    : painter_(), texts_(texts), raster_(beginOn(painter_, image), image.width(), image.height(),
                                         static_cast<int>(image.bytesPerLine() / 4)),
      clip_(image.rect()) {
    painter_.setFont(texts.font());
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    raster_.setDirectSeries(true);
}

void ChartCanvasQt::setClip(const graph::ChartRect& clip) {
    raster_.setClip(clip);
    clip_ = toQRect(clip);
    painter_.setClipRect(clip_);
}

void ChartCanvasQt::textOut(int x, int y, std::string_view text) {
    ChartTextCache::Entry& e = texts_.get(text);
    // A text wholly outside the clip draws nothing.
    constexpr int kOverhang = ChartTextCache::kOverhang;
    const QRect cell(x - kOverhang, y - kOverhang, e.width + 2 * kOverhang,
                     texts_.metrics().height() + 2 * kOverhang);
    if (!cell.intersects(clip_)) {
        return;
    }
    // A text drawn once or twice (the sample caption while the charts fill: new every frame,
    // drawn by each chart) is drawn glyph by glyph.
    if (e.draws < 2) {
        ++e.draws;
        painter_.setPen(QColor::fromRgb(textColour_));
        e.text->draw(&painter_, QPointF(x, y));
        return;
    }
    painter_.drawImage(QPoint(x - kOverhang, y - kOverhang), texts_.image(e, textColour_));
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
