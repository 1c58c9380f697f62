#include "gui/graph/MLineChartCtrl.h"

#include "gui/graph/ChartCanvasQt.h"

#include <QMouseEvent>
#include <QPainter>

namespace orvix::gui {

MLineChartCtrl::MLineChartCtrl(QWidget* parent)
    : QWidget(parent), data_(std::make_shared<graph::MLineChartData>()),
      font_(ChartCanvasQt::chartFont()) {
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
    ChartCanvasQt canvas(back_, font_);
    geometry_ = graph::drawChart(*data_, canvas, in);
    return back_;
}

void MLineChartCtrl::paintEvent(QPaintEvent*) {
    if (drawing_) {
        return;
    }
    drawing_ = true;
    renderNow();
    QPainter p(this);
    p.drawImage(0, 0, back_);
    drawing_ = false;
}

void MLineChartCtrl::resizeEvent(QResizeEvent*) {
    back_ = QImage(size(), QImage::Format_RGB32);
}

void MLineChartCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (markers_.onMouseMove(p.x(), p.y())) {
        emit markersChanged();
        if (!isLive()) {
            update();
        }
    }
}

void MLineChartCtrl::leftClick() {
    if (markers_.onLeftClick()) {
        emit markersChanged();
        if (!isLive()) {
            update();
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
