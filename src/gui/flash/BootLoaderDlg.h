/*
 * Declares a dialog that drives a BootloaderTester over the connection's own port. The dialog owns
 * three helpers: a private view, a port and the tester. Plain accessors hand out the tester and
 * the widgets, and two signals tell of changes in running and feeding. Key presses and closing
 * have their own overrides.
 */
#pragma once
// The "BOOTLOADER" window: the bootloader's commands as a list, hand-made register reads and
// writes, and the HEX feeder, over the BootloaderTester. Workers never touch widgets: the
// tester's reports are posted to this window.
#include "core/flash/BootloaderTester.h"
#include "gui/flash/FlashToolGlue.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvix::gui {

class GuiSink;

class CBootLoaderDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "BOOTLOADER";
    using FileChooser = std::function<std::optional<QString>(QWidget*)>;

    // endConnection ends a running connection and never connects (AppCore::endConnectionForTool).
    CBootLoaderDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection,
                   QWidget* parent = nullptr);
    // Needs a body where View is a complete type, because the deleter of view_ cannot destroy a
    // class that is only declared.
    ~CBootLoaderDlg() override;

    // Dereferences without a check, so it is valid only while tester_ is set. The window keeps
    // ownership.
    BootloaderTester& tester() { return *tester_; }
    // The HEX Write file; tests replace it.
    FileChooser fileChooser;

    QTableWidget* list() const { return list_; }
    QLineEdit* slaveEdit() const { return slave_; }
    QLineEdit* stateEdit() const { return state_; }
    QLineEdit* registerEdit() const { return register_; }
    QLineEdit* valueEdit() const { return value_; }
    QCheckBox* readBox() const { return read_; }
    QPushButton* readWriteButton() const { return readWrite_; }
    QLineEdit* sendDataEdit() const { return sendData_; }
    QPushButton* hexWriteButton() const { return hexWrite_; }
    QPushButton* startButton() const { return start_; }
    QLineEdit* statusEdit() const { return status_; }
    QProgressBar* progressBar() const { return progress_; }

    void selectRow(int row);

signals:
    void runningChanged(bool running);
    void feedingChanged(bool feeding);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class View;

    void buildControls();
    void mirrorSelection();
    void onStartStop();
    void onReadWrite();
    void onHexWrite();
    void showRunning(bool running);
    void showFeeding(bool feeding);

    // Both are references held for the window's whole life, so the core and the sink must outlive
    // it.
    AppCore& core_;
    GuiSink& sink_;
    // Members are destroyed in reverse order: the tester goes first, then the port, then the view,
    // so neither helper is gone while the tester still exists.
    std::unique_ptr<View> view_;
    std::unique_ptr<ConnectionIspPort> port_;
    std::unique_ptr<BootloaderTester> tester_;
    bool running_ = false;
    bool feeding_ = false;
    bool closing_ = false;

    // Null until the controls are created, and the accessors above return them unchecked.
    QTableWidget* list_ = nullptr;
    QLineEdit* slave_ = nullptr;
    QLineEdit* state_ = nullptr;
    QLineEdit* register_ = nullptr;
    QLineEdit* value_ = nullptr;
    QCheckBox* read_ = nullptr;
    QPushButton* readWrite_ = nullptr;
    QLineEdit* sendData_ = nullptr;
    QPushButton* hexWrite_ = nullptr;
    QPushButton* start_ = nullptr;
    QLineEdit* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

} // namespace orvix::gui
