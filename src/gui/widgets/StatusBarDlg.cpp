/*
 * Shows the status line in a white label inside a grey bar. ShowStatus() replaces the text and
 * paints it before returning, and the key handler stops Escape at the bar.
 */
#include "gui/widgets/StatusBarDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace orvix::gui {

StatusBarDlg::StatusBarDlg(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setObjectName("statusBar");
    setAutoFillBackground(true);
    QPalette bar = palette();
    bar.setColor(QPalette::Window, QColor(kBarColour));
    setPalette(bar);
    setFixedHeight(kHeight);
    // Without a focus policy, a click would not give the bar the keyboard focus.
    setFocusPolicy(Qt::ClickFocus);

    label_->setObjectName("statusText");
    label_->setTextFormat(Qt::PlainText); // the status message may hold any character
    label_->setAutoFillBackground(true);
    QPalette p = label_->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    label_->setPalette(p);
    // Ignoring the text's width keeps a long status line from forcing the window wider.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(label_);
}

void StatusBarDlg::ShowStatus(const QString& text) {
    label_->setText(text);
    // Paints synchronously, so the text appears even if the caller then keeps the event loop busy.
    label_->repaint();
}

void StatusBarDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatusBarDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

} // namespace orvix::gui
