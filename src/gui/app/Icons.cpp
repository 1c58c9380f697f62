#include "gui/app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvix::gui {

namespace {

constexpr int kSize = 24;

QPixmap canvas() {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}

// A plug: two prongs into a body, with a cable leaving to the left.
void drawPlug(QPainter& p, const QColor& body, bool pressed) {
    const int d = pressed ? 1 : 0;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(6 + d, 6 + d, 10, 12), 2, 2);
    p.setBrush(Qt::gray);
    p.drawRect(QRectF(16 + d, 8 + d, 5, 2));
    p.drawRect(QRectF(16 + d, 14 + d, 5, 2));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(1 + d, 12 + d), QPointF(6 + d, 12 + d));
}

QPixmap connectPixmap(ConnectionCaption caption, bool pressed) {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (caption) {
    case ConnectionCaption::Connect:
        drawPlug(p, QColor(0, 170, 0), pressed);
        break;
    case ConnectionCaption::Connecting:
        drawPlug(p, QColor(230, 170, 0), pressed);
        p.setPen(QPen(QColor(230, 170, 0), 2));
        p.drawArc(QRectF(2, 2, 20, 20), 30 * 16, 120 * 16);
        break;
    case ConnectionCaption::Disconnect:
        drawPlug(p, QColor(200, 0, 0), pressed);
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    return pm;
}

QPixmap letterPixmap(const QString& letter, const QColor& colour, bool pressed) {
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = pressed ? 1 : 0;
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(pressed ? colour.darker(120) : colour);
    p.drawRoundedRect(QRectF(2 + d, 2 + d, 19, 19), 3, 3);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(2 + d, 2 + d, 19, 19), Qt::AlignCenter, letter);
    return pm;
}

QIcon twoStateIcon(const QPixmap& up, const QPixmap& down) {
    QIcon icon;
    icon.addPixmap(up, QIcon::Normal, QIcon::Off);
    icon.addPixmap(down, QIcon::Active, QIcon::On);
    icon.addPixmap(down, QIcon::Selected, QIcon::Off);
    return icon;
}

} // namespace

QIcon connectIcon(ConnectionCaption caption) {
    return twoStateIcon(connectPixmap(caption, false), connectPixmap(caption, true));
}

QIcon toolButtonIcon(ToolButton button) {
    struct Look {
        const char* letter;
        QColor colour;
    };
    Look look{"S", QColor(70, 110, 170)};
    switch (button) {
    case ToolButton::Setting:
        look = {"S", QColor(70, 110, 170)};
        break;
    case ToolButton::RegisterMap:
        look = {"R", QColor(120, 80, 160)};
        break;
    case ToolButton::GraphAdd:
        look = {"G", QColor(40, 140, 90)};
        break;
    case ToolButton::HexWrite:
        look = {"H", QColor(190, 90, 30)};
        break;
    case ToolButton::Isp:
        look = {"I", QColor(150, 40, 60)};
        break;
    }
    return twoStateIcon(letterPixmap(look.letter, look.colour, false),
                        letterPixmap(look.letter, look.colour, true));
}

QIcon applicationIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 20, 20));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    QPainterPath wave;
    wave.moveTo(4, 20);
    wave.cubicTo(10, 4, 14, 30, 20, 12);
    wave.cubicTo(23, 6, 26, 10, 28, 14);
    p.setPen(QPen(QColor(0, 255, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return QIcon(pm);
}

} // namespace orvix::gui
