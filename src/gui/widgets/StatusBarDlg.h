#pragma once
// The status bar at the bottom of the main window: the status line built every second.
#include <QLabel>
#include <QWidget>

namespace orvix::gui {

class StatusBarDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr QRgb kBarColour = 0xC0C0C0;

    explicit StatusBarDlg(QWidget* parent = nullptr);

    // Replaces the text and repaints at once.
    void ShowStatus(const QString& text);
    QString text() const { return label_->text(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* label_;
};

} // namespace orvix::gui
