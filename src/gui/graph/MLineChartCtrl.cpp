#include "gui/graph/MLineChartCtrl.h"

#include "gui/graph/ChartCanvasQt.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <optional>

namespace orvix::gui {

namespace {
// The pixels of the whole widget in the window's backing store, when the painter draws into
// one as plain memory (a raster image at one pixel per pixel, the widget wholly in its clip):
// a frame drawn there needs no copy. Empty otherwise (a grab into a pixmap, a scaled screen).
std::optional<QImage> windowPixels(QPainter& painter, QSize size) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* store = static_cast<QImage*>(device);
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || store->devicePixelRatio() != 1.0 ||
        (store->format() != QImage::Format_RGB32 &&
         store->format() != QImage::Format_ARGB32_Premultiplied)) {
        return std::nullopt;
    }
    const QRect area(QPoint(qRound(t.dx()), qRound(t.dy())), size);
    if (!store->rect().contains(area) || engine->systemClip() != QRegion(area)) {
        return std::nullopt;
    }
    // The store's own memory, written in place (bits() could detach it from the window).
    uchar* first =
        const_cast<uchar*>(store->constBits()) + area.y() * store->bytesPerLine() + area.x() * 4;
    return QImage(first, area.width(), area.height(), store->bytesPerLine(), store->format());
}
} // namespace

MLineChartCtrl::MLineChartCtrl(QWidget* parent)
    : QWidget(parent), data_(std::make_shared<graph::MLineChartData>()),
      texts_(ChartTextCache::shared()) {
    setObjectName(QStringLiteral("chart%1").arg(kControlId));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(80, 60);
}

MLineChartCtrl::~MLineChartCtrl() {
    destroyChart();
}

void MLineChartCtrl::destroyChart() {
    data_->ResetAll();
}

graph::ChartPassInput MLineChartCtrl::passInput() const {
    graph::ChartPassInput in;
    in.width = width();
    in.height = height();
    in.live = isLive();
    in.markers = markers_;
    in.colors = colors_;
    return in;
}

bool MLineChartCtrl::sizeBackBuffer() {
    if (back_.size() != size()) {
        back_ = QImage(size(), QImage::Format_RGB32);
        frames_.forget();
    }
    return !back_.isNull();
}

const QImage& MLineChartCtrl::renderNow() {
    if (sizeBackBuffer()) {
        ChartCanvasQt canvas(back_, *texts_);
        changed_ = frames_.draw(*data_, canvas, passInput());
    }
    return back_;
}

void MLineChartCtrl::redraw() {
    // A scrolling chart draws its frame now and has the window repaint only the strips that
    // changed (most frames move nothing and change a few columns at the ends). Any other frame
    // is drawn when the window paints, straight into the window's pixels where it can. A hidden
    // or minimised chart is not painted, so its frame waits for the paint that comes when it is
    // shown again.
    if (!frames_.scrolling() || !isVisible() || window()->isMinimized()) {
        update();
        return;
    }
    renderNow();
    for (const graph::ChartRect& r : changed_) {
        update(toQRect(r));
    }
}

void MLineChartCtrl::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!sizeBackBuffer()) {
        return;
    }
    // A frame that is not kept (the chart filling up, a changed look) is drawn straight into
    // the window's pixels when the painter has them; the kept frames (a scrolling chart) are
    // drawn into the back buffer and copied.
    std::optional<QImage> shownPixels;
    std::optional<ChartCanvasQt> shownCanvas;
    const auto shown = [&]() -> graph::ChartCanvas* {
        shownPixels = windowPixels(p, size());
        if (!shownPixels) {
            return nullptr;
        }
        p.end();
        return &shownCanvas.emplace(*shownPixels, *texts_);
    };
    {
        ChartCanvasQt kept(back_, *texts_);
        changed_ = frames_.draw(*data_, kept, passInput(), shown);
    }
    if (shownCanvas) {
        return;
    }
    // A frame that changed more than this paint covers (the chart changed after its frame was
    // drawn for a partial repaint) has the rest repainted next.
    for (const graph::ChartRect& r : changed_) {
        const QRegion rest = QRegion(toQRect(r)) - event->region();
        if (!rest.isEmpty()) {
            update(rest);
        }
    }
    // One plain copy per rectangle: under a clip of several rectangles the paint engine
    // would fill the image as a texture, row by row, handing the rows to its thread pool.
    for (const QRect& area : event->region()) {
        p.setClipRect(area);
        p.drawImage(area.topLeft(), back_, area);
    }
}

void MLineChartCtrl::resizeEvent(QResizeEvent*) {
    sizeBackBuffer();
}

void MLineChartCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (markers_.onMouseMove(p.x(), p.y())) {
        emit markersChanged();
        if (!isLive()) {
            redraw();
        }
    }
}

void MLineChartCtrl::leftClick() {
    if (markers_.onLeftClick()) {
        emit markersChanged();
        if (!isLive()) {
            redraw();
        }
    }
}

void MLineChartCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftClick();
    }
    QWidget::mousePressEvent(event);
}

// The second press of a double click counts as one more click.
void MLineChartCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftClick();
    }
}

} // namespace orvix::gui
