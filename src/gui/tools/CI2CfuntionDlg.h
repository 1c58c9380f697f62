#pragma once
// The "I2C Funtion" window: the script table (100 steps), "Save", "Open" and "Start"/"Stop",
// over the core I2cScript and I2cScriptRunner. The interpreter's cell changes reach the table
// through posts to this window.
#include "core/tools/I2cScriptRunner.h"

#include <QDialog>
#include <QPushButton>

#include <functional>
#include <memory>

namespace orvix {
class AppCore;
class UiSink;
} // namespace orvix

namespace orvix::gui {

class CEditList;

class CI2CfuntionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "I2C Funtion";
    static constexpr const char* kFolderCaption = "Select Folder Name";
    static constexpr QRgb kOddRowBack = 0xDCDCDC;
    static constexpr QRgb kUsedText = 0xFFFFFF;
    static constexpr QRgb kUsedBack = 0x0000FF; // blue
    static constexpr QRgb kUnusedRowText = 0xC0C0C0;
    static constexpr QRgb kMarkerText = 0xFF0000;
    static constexpr QRgb kMarkerBack = 0x00FF00;
    static constexpr QRgb kHiddenStep = 0xC0C0C0;

    CI2CfuntionDlg(AppCore& core, UiSink& sink, QWidget* parent = nullptr);
    ~CI2CfuntionDlg() override;

    // The file and folder choosers; tests replace them. Empty when cancelled.
    std::function<QString(QWidget*)> chooseFolder;
    std::function<QString(QWidget*)> chooseFile;

    I2cScript& script() { return script_; }
    I2cScriptRunner& runner() { return *runner_; }
    CEditList* table() const { return table_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* startButton() const { return start_; }
    // The path "Save" wrote last.
    QString lastSaved() const { return lastSaved_; }

    // Which cells a command draws white on blue; the "Step" column aside.
    static bool usesCell(const QString& command, int column);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startStop();
    void saveScript();
    void openScript();
    void showCell(int row, int column);
    void showAll();
    void paintRow(int row);

    AppCore& core_;
    UiSink& sink_;
    I2cScript script_;
    std::unique_ptr<I2cScriptRunner> runner_;
    CEditList* table_;
    QPushButton* save_;
    QPushButton* open_;
    QPushButton* start_;
    QString lastSaved_;
};

} // namespace orvix::gui
