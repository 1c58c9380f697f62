#pragma once
// "Orvix Console": the debug console inside the application. What core prints to the console
// appears here while the window is open (and on stdout when started from a terminal).
#include <QPlainTextEdit>
#include <QWidget>

namespace orvix::gui {

class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Orvix Console";
    static constexpr const char* kOpeningLine = "-----------------------------------------------\n";
    static constexpr int kMaxLines = 5000;

    explicit ConsoleWindow(QWidget* parent = nullptr);

    void append(const QString& text);
    QString text() const { return view_->toPlainText(); }

private:
    QPlainTextEdit* view_;
};

} // namespace orvix::gui
