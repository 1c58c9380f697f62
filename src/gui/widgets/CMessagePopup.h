#pragma once
// The modal wait popup: a message and a progress bar, shown while a tool's worker runs. The
// worker's owner closes it when done; the keyboard cannot.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

namespace orvix::gui {

class CMessagePopup : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTemplateText = "Please wait!!";
    static constexpr int kProgressMax = 1000;

    // `message` is the popup message the tool set before opening it.
    explicit CMessagePopup(const QString& message, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return label_; }
    QProgressBar* progress() const { return progress_; }

    // Thread-safe: may be called from the worker that runs the operation.
    void setProgressPosition(int position);
    void showProgress(bool shown);
    void finish(int result = QDialog::Accepted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_;
    QProgressBar* progress_;
    bool finishing_ = false;
};

} // namespace orvix::gui
