#pragma once
// The "Test " page of the tool settings: the bridge command table as a list of ready-made
// commands, the command line, "&Send" (the console's send worker) and "Consol".
#include "core/tools/CommandConsole.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CEditList;

class CTestDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kOddRowBack = 0xDCDCDC;

    // toggleConsole: the main window's debug console switch (may be empty); readBox: lets the
    // setting bar's "Read" box follow a pause of live polling (may be empty).
    CTestDlg(AppCore& core, std::function<void()> toggleConsole, PollPause::ReadBoxChanged readBox,
             QWidget* parent = nullptr);
    ~CTestDlg() override;

    CEditList* list() const { return list_; }
    QLineEdit* commandLine() const { return command_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* consoleButton() const { return console_; }
    CommandConsole& console() { return *worker_; }

    // The command line follows the selected row's "Send" text (empty with none selected).
    void refreshCommandLine();

private:
    AppCore& core_;
    std::shared_ptr<CommandConsole> worker_;
    CEditList* list_;
    QLineEdit* command_;
    QLabel* status_;
    QPushButton* console_;
    QPushButton* send_;
};

} // namespace orvix::gui
