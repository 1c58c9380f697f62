#include "gui/graph/MLineChartCtrl.h"

#include "gui/graph/ChartCanvasQt.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvix::gui {

MLineChartCtrl::MLineChartCtrl(QWidget* parent)
    : QWidget(parent), data_(std::make_shared<graph::MLineChartData>()),
      texts_(std::make_unique<ChartTextCache>(ChartCanvasQt::chartFont())) {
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

const QImage& MLineChartCtrl::renderNow() {
    const QSize size = this->size();
    if (back_.size() != size) {
        back_ = QImage(size, QImage::Format_RGB32);
        frames_.forget();
    }
    if (back_.isNull()) {
        return back_;
    }
    graph::ChartPassInput in;
    in.width = back_.width();
    in.height = back_.height();
    in.live = isLive();
    in.markers = markers_;
    in.colors = colors_;
    ChartCanvasQt canvas(back_, *texts_);
    changed_ = frames_.draw(*data_, canvas, in);
    return back_;
}

void MLineChartCtrl::redraw() {
    // The frame is drawn when the window paints, right before its pixels are copied out (they
    // are then still in the processor's cache). A hidden or minimised chart is not painted, so
    // its frame waits for the paint that comes when it is shown again.
    update();
}

void MLineChartCtrl::paintEvent(QPaintEvent* event) {
    renderNow();
    // One plain copy per rectangle: under a clip of several rectangles the paint engine
    // would fill the image as a texture, row by row, handing the rows to its thread pool.
    QPainter p(this);
    for (const QRect& area : event->region()) {
        p.setClipRect(area);
        p.drawImage(area.topLeft(), back_, area);
    }
}

void MLineChartCtrl::resizeEvent(QResizeEvent*) {
    back_ = QImage(size(), QImage::Format_RGB32);
    frames_.forget();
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
