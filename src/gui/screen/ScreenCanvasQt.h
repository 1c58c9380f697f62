#pragma once
// The screen tools' canvas on a QImage: geometry through the raster rules of the core canvas,
// text with QPainter in the named font (sans fallback), the inverting circle on the pixels.
// Usable on any thread as long as the image is not shared meanwhile.
#include "core/screen/ScreenCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace orvix::gui {

class ScreenCanvasQt : public screen::ScreenCanvas {
public:
    // image: Format_RGB32; it must outlive the canvas.
    explicit ScreenCanvasQt(QImage& image);

    void fillRect(int x, int y, int w, int h, graph::Argb c) override {
        raster_.fillRect(x, y, w, h, c);
    }
    void setPen(graph::Argb c, int width) override { raster_.setPen(c, width); }
    void moveTo(int x, int y) override { raster_.moveTo(x, y); }
    void lineTo(int x, int y) override { raster_.lineTo(x, y); }
    void rectangle(int l, int t, int r, int b) override { raster_.rectangle(l, t, r, b); }
    void setTextColor(graph::Argb c) override { textColour_ = c; }
    int textWidth(std::string_view text) override;
    int textHeight() override { return metrics_.height(); }
    void textOut(int x, int y, std::string_view text) override;
    void setFont(std::string_view family, int height) override;
    void invertCircle(int cx, int cy, int radius) override { raster_.invertCircle(cx, cy, radius); }
    void circle(int cx, int cy, int radius) override { raster_.circle(cx, cy, radius); }

    // A font asked for by family with a character height in pixels.
    static QFont namedFont(std::string_view family, int height);

private:
    QPainter painter_;
    QFont font_;
    QFontMetrics metrics_;
    screen::RasterScreenCanvas raster_;
    graph::Argb textColour_ = 0xFF000000;
};

} // namespace orvix::gui
