#pragma once
// The message bar: one line of text under the setting bar, green on black, replaced (never
// appended) by the last reply, connect progress and warnings.
#include <QLineEdit>
#include <QWidget>

namespace orvix::gui {

class CMsgDalog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr QRgb kTextColour = 0x00FF00;
    static constexpr QRgb kFieldColour = 0x000000;
    static constexpr QRgb kBarColour = 0xC0C0C0;
    static constexpr const char* kInitialText = "-";

    explicit CMsgDalog(QWidget* parent = nullptr);

    void ShowMessage(const QString& text);
    QString text() const { return field_->text(); }
    QLineEdit* field() const { return field_; }

signals:
    // Releasing the left button asks the main window to lay itself out again.
    void layoutRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
};

} // namespace orvix::gui
