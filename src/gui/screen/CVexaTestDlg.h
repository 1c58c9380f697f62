#pragma once
// "VEXA TEST": the panel test window. Frames come from the poll worker through the hand-over,
// the detection runs on the test's own worker (core's PanelTest), which renders into a back
// buffer; the window shows the latest picture, the tracked points as text and the settings row.
#include "core/screen/PanelTest.h"

#include <QDialog>
#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>

class QLineEdit;
class QPushButton;

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CEditList;
class ScreenShared;

class cVexaTestDlg : public QDialog {
    Q_OBJECT
public:
    cVexaTestDlg(AppCore& core, QWidget* parent = nullptr);
    ~cVexaTestDlg() override;

    screen::PanelTest& test() { return *test_; }
    CEditList* settingsList() const { return settings_; }
    QLineEdit* pointsText() const { return text_; }
    QPushButton* initialButton() const { return initial_; }
    QPushButton* clearButton() const { return clear_; }
    // The picture last shown (a copy).
    QImage picture() const;
    uint64_t shownFrames() const { return shown_; }

signals:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SaveSettings();
    void fillList(const screen::VexaSetting& s);
    void present();
    friend struct View;

    AppCore& core_;
    std::shared_ptr<ScreenShared> shared_;
    std::unique_ptr<screen::PanelTest> test_;
    CEditList* settings_;
    QLineEdit* text_;
    QPushButton* initial_;
    QPushButton* clear_;
    bool filling_ = true;

    // What the test's worker hands to the window. Shared, so that the worker can finish after
    // the window has gone without touching it.
    struct View;
    std::shared_ptr<View> view_;
    uint64_t shown_ = 0;
};

} // namespace orvix::gui
