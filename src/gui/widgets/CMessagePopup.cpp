/*
 * Builds a modal wait dialog that a worker on another thread can drive directly. The two progress
 * setters and finish() hand their work to the thread the dialog lives on, so widgets and
 * finishing_ are touched there alone and need no lock. The key and close handlers keep the dialog
 * open until finish() has run.
 */
#include "gui/widgets/CMessagePopup.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QVBoxLayout>

namespace orvix::gui {

CMessagePopup::CMessagePopup(const QString& message, QWidget* parent)
    : QDialog(parent), label_(new QLabel(kTemplateText, this)), progress_(new QProgressBar(this)) {
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    label_->setText(message);
    label_->setAlignment(Qt::AlignCenter);
    progress_->setRange(0, kProgressMax);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(progress_);
    setMinimumWidth(240);
}

void CMessagePopup::setProgressPosition(int position) {
    // Runs at once when already on the dialog's thread, otherwise queues. With the dialog as
    // context, a queued call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, position] { progress_->setValue(position); }, Qt::AutoConnection);
}

void CMessagePopup::showProgress(bool shown) {
    QMetaObject::invokeMethod(
        this, [this, shown] { progress_->setVisible(shown); }, Qt::AutoConnection);
}

void CMessagePopup::finish(int result) {
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // Must come before done(), since closeEvent() refuses a close while this is false.
            finishing_ = true;
            done(result);
        },
        Qt::AutoConnection);
}

void CMessagePopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // QDialog would reject() on Escape, hiding the popup while the work still runs.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CMessagePopup::closeEvent(QCloseEvent* event) {
    if (!finishing_) {
        event->ignore(); // only the operation's owner ends it
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvix::gui
