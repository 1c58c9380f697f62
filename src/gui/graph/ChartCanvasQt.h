#pragma once
// The chart canvas of the window: lines, rectangles and fills go straight into the back
// buffer's pixels (the same raster the core tests check), text is drawn with QPainter in the
// chart font.
#include "core/graph/RasterCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvix::gui {

// The texts of the charts laid out once and kept from pass to pass: a chart draws the same few
// dozen labels and tags every frame, and laying a text out costs far more than drawing it. A
// text drawn again and again in the same colour is kept drawn, on a clear image that is laid
// over the chart (the same pixels as drawing its glyphs, in a fraction of the time). The charts
// of the UI thread share one cache: side by side they mostly draw the same texts (the sample
// caption, new every frame while they fill, is then shaped once for both).
class ChartTextCache {
public:
    explicit ChartTextCache(const QFont& font);

    // The cache of the charts in the chart font, alive while a chart holds it. UI thread only.
    static std::shared_ptr<ChartTextCache> shared();

    // Clear margin around a drawn text: glyphs may overhang their cell a little.
    static constexpr int kOverhang = 4;

    struct Entry {
        std::unique_ptr<QTextLayout> text; // shaped once, when first asked for
        int width = 0;
        int draws = 0;                                      // drawn glyph by glyph so far
        std::vector<std::pair<graph::Argb, QImage>> images; // the text drawn, by colour
    };
    Entry& get(std::string_view text);
    // The text drawn in colour at (kOverhang, kOverhang) on a clear image, made on first use.
    const QImage& image(Entry& entry, graph::Argb colour);
    const QFont& font() const { return font_; }
    const QFontMetrics& metrics() const { return metrics_; }

private:
    // A line width no text reaches.
    static constexpr qreal kUnlimitedWidth = 1 << 22;
    // Labels change with the range; beyond this many the cache starts afresh.
    static constexpr std::size_t kMaxEntries = 512;
    QFont font_;
    QFontMetrics metrics_;
    // Looked up by the text itself, without making a key string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

// A chart rectangle (exclusive right and bottom edges) as a Qt rectangle.
inline QRect toQRect(const graph::ChartRect& r) {
    return QRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

class ChartCanvasQt : public graph::ChartCanvas {
public:
    // image: Format_RGB32; it and the cache must outlive the canvas.
    ChartCanvasQt(QImage& image, ChartTextCache& texts);

    void fillRect(int x, int y, int w, int h, graph::Argb c) override {
        raster_.fillRect(x, y, w, h, c);
    }
    void setPen(graph::Argb c, int width) override { raster_.setPen(c, width); }
    void moveTo(int x, int y) override { raster_.moveTo(x, y); }
    void lineTo(int x, int y) override { raster_.lineTo(x, y); }
    void rectangle(int l, int t, int r, int b) override { raster_.rectangle(l, t, r, b); }
    bool keepsPixels() const override { return true; }
    void setClip(const graph::ChartRect& clip) override;
    void moveLeft(const graph::ChartRect& area, int d) override { raster_.moveLeft(area, d); }
    void seriesColumns(const graph::ChartColumn* cols, std::size_t n, int k, int dotSize,
                       bool dotsOnly) override {
        raster_.seriesColumns(cols, n, k, dotSize, dotsOnly);
    }

    void setTextColor(graph::Argb c) override { textColour_ = c; }
    int textWidth(std::string_view text) override { return texts_.get(text).width; }
    int textHeight() override { return texts_.metrics().height(); }
    void textOut(int x, int y, std::string_view text) override;

    // The chart font: asked for by name, sans fallback, sized so a text cell is 13 pixels high.
    static QFont chartFont();

private:
    QPainter painter_;
    ChartTextCache& texts_;
    graph::RasterCanvas raster_;
    graph::Argb textColour_ = 0xFF000000;
    QRect clip_;
};

} // namespace orvix::gui
