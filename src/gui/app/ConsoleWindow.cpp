/*
 * Shows console text in a read-only view, grey on black, that drops its oldest lines beyond
 * kMaxLines.
 */
#include "gui/app/ConsoleWindow.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvix::gui {

ConsoleWindow::ConsoleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), view_(new QPlainTextEdit(this)) {
    setObjectName("orvixConsole");
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    view_->setReadOnly(true);
    view_->setMaximumBlockCount(kMaxLines);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette p = view_->palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
    view_->setPalette(p);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(640, 360);
    append(kOpeningLine);
}

void ConsoleWindow::append(const QString& text) {
    // Inserts at the very end instead of adding a paragraph, so text without a line break is
    // continued by the next call. The view then scrolls down to show it.
    QTextCursor c(view_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

} // namespace orvix::gui
