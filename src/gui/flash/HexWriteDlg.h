#pragma once
// The "Hex Write" window: the production station's one-button Write (or the W key), RingCal and
// RingRead over the HexWriteTool, with a large PASS/FAIL. Workers never touch widgets: the
// tool's reports are posted to this window.
#include "core/flash/HexWriteTool.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {
class AppCore;
}

namespace orvix::production {
class ProductionLog;
}

namespace orvix::gui {

class GuiSink;
class LogNotices;
class RecordRoute;

class CHexWriteDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Hex Write";
    static constexpr const char* kSerialLabel = "Serial";
    // Asked before a unit whose serial number is already recorded as PASS is programmed again.
    static constexpr const char* kAskProgramAgain =
        "Serial %1 is already recorded as PASS.\nProgram it again?";
    // The file dialog; tests replace it.
    using FileChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& startFolder, const QString& filter)>;

    // endConnection ends a running connection (the main window's ToggleConnection).
    CHexWriteDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection,
                 QWidget* parent = nullptr);
    ~CHexWriteDlg() override;

    // 1078 and 1080 turn red when "FAIL" appears after their first character.
    static bool showsFail(const QString& text);

    HexWriteTool& tool() { return *tool_; }
    // Where the runs' production records go (none: nothing is recorded and no serial number is
    // looked up). May change between runs.
    void setProductionLog(std::shared_ptr<production::ProductionLog> log);
    FileChooser fileChooser;

    QLineEdit* pathEdit() const { return path_; }
    QLineEdit* serialEdit() const { return serial_; }
    // Says when records wait for the database; hidden while nothing waits.
    QLabel* pendingLabel() const { return pending_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* writeButton() const { return write_; }
    QPushButton* ringCalButton() const { return ringCal_; }
    QPushButton* ringReadButton() const { return ringRead_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* progressBar() const { return progress_; }
    QLineEdit* statusEdit() const { return status_; }
    QLabel* checksumLabel() const { return checksum_; }
    QLabel* ringConLabel() const { return ringCon_; }
    QLabel* resultLabel() const { return result_; }
    QCheckBox* autoRunBox() const { return autoRun_; }
    QCheckBox* verifyBox() const { return verify_; }
    QCheckBox* enableBox() const { return enable_; }
    QCheckBox* pauseBox() const { return pause_; }

signals:
    // A worker ended (after its labels and status were shown).
    void jobFinished(int job, int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class View;

    void buildControls();
    void chooseFile();
    void saveSetting();
    // The path field as the tool's path, then the start.
    bool start(bool (HexWriteTool::*what)());
    // Write with the serial number in the field: a serial already recorded as PASS is looked up
    // off this thread and asked about before anything runs.
    void requestWrite();
    void startWithSerial(bool (HexWriteTool::*what)(), const QString& serial);
    void nextUnit();
    void showPending();
    void showLabel(QLabel* label, const QString& text, bool failRule);
    void setBarColour(uint32_t rgb);
    void shutdownTool();

    AppCore& core_;
    GuiSink& sink_;
    std::function<void()> endConnection_;
    std::unique_ptr<View> view_;
    std::unique_ptr<LinkIspPort> port_;
    std::unique_ptr<HexWriteTool> tool_;
    bool closed_ = false;
    bool closing_ = false;   // hidden, waiting for the running job's end to go
    bool lookingUp_ = false; // a serial number's PASS lookup is on its way
    QString runSerial_;      // the serial number of the run started last
    std::shared_ptr<RecordRoute> route_;
    std::unique_ptr<LogNotices> notices_;

    QLineEdit* path_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLabel* pending_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* ringCal_ = nullptr;
    QPushButton* ringRead_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* status_ = nullptr;
    QLabel* checksum_ = nullptr;
    QLabel* ringCon_ = nullptr;
    QLabel* result_ = nullptr;
    QCheckBox* autoRun_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* enable_ = nullptr;
    QCheckBox* pause_ = nullptr;
};

} // namespace orvix::gui
