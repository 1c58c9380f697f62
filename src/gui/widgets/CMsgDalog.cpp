/*
 * Shows one replaceable line of text in a read-only field that nearly fills the bar. Keys and
 * mouse events reach either the bar or the field, so the handlers and the event filter apply the
 * same two rules: Escape goes no further, and a left-button release emits layoutRequested().
 */
#include "gui/widgets/CMsgDalog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

namespace orvix::gui {

CMsgDalog::CMsgDalog(QWidget* parent) : QWidget(parent), field_(new QLineEdit(this)) {
    setObjectName("messageBar");
    setAutoFillBackground(true);
    QPalette bar = palette();
    bar.setColor(QPalette::Window, QColor(kBarColour));
    setPalette(bar);
    setFixedHeight(kHeight);

    field_->setObjectName("messageField");
    field_->setReadOnly(true);
    field_->setFrame(false);
    // 26 - 10 leaves 16 pixels, matching the layout's margins of 5 above and below.
    field_->setFixedHeight(kHeight - 10);
    QPalette p = field_->palette();
    p.setColor(QPalette::Base, QColor(kFieldColour));
    p.setColor(QPalette::Text, QColor(kTextColour));
    field_->setPalette(p);
    field_->setText(kInitialText);
    field_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(field_);
}

void CMsgDalog::ShowMessage(const QString& text) {
    // Setting equal text again would needlessly lose the user's selection. The cursor goes to 0
    // because setText() leaves it at the end, which would scroll a long message's beginning out of
    // view.
    if (field_->text() != text) {
        field_->setText(text);
        field_->setCursorPosition(0);
    }
}

void CMsgDalog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CMsgDalog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            return true;
        }
        // The release is reported but not consumed, so the field can still finish a mouse
        // selection.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit layoutRequested();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CMsgDalog::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CMsgDalog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit layoutRequested();
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace orvix::gui
