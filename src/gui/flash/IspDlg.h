#pragma once
// The "ISP" window: flash range reads, information area reads and writes, and Open/Save of the
// record rows, over the IspFunctionFlow. A right-click on a row offers the sub-write dialog for
// that row. Workers never touch widgets: the flow's reports are posted to this window.
#include "core/flash/IspFunctionFlow.h"
#include "gui/flash/FlashToolGlue.h"

#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvix::production {
class ProductionLog;
}

namespace orvix::gui {

class GuiSink;
class RecordRoute;

class CIspDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "ISP";
    using FileChooser = std::function<std::optional<QString>(QWidget*, const QString& filter)>;

    // endConnection ends a running connection and never connects (AppCore::endConnectionForTool).
    CIspDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection,
            QWidget* parent = nullptr);
    ~CIspDlg() override;

    IspFunctionFlow& flow() { return *flow_; }
    // Where the CON judgements' production records go (none: nothing is recorded).
    void setProductionLog(std::shared_ptr<production::ProductionLog> log);
    // Open's file and Save's folder; tests replace them.
    FileChooser fileChooser;
    FileChooser folderChooser;

    QTableWidget* list() const { return list_; }
    QLineEdit* startEdit() const { return start_; }
    QLineEdit* endEdit() const { return end_; }
    QPushButton* readButton() const { return read_; }
    QPushButton* allReadButton() const { return allRead_; }
    QPushButton* conReadButton() const { return conRead_; }
    // The unit's serial number for the CON judgement's record (optional).
    QLineEdit* serialEdit() const { return serial_; }
    QLineEdit* lengthEdit() const { return length_; }
    QLineEdit* addressEdit() const { return address_; }
    QLineEdit* typeEdit() const { return type_; }
    QLineEdit* dataEdit() const { return data_; }
    QPushButton* writeButton() const { return write_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return progress_; }
    QLineEdit* statusEdit() const { return status_; }

    // The sub-write dialog for list row `row` (the right-click's "Write").
    void openSubWrite(int row);
    // The rows as the list shows them.
    std::vector<HexRecordRow> rows() const;

signals:
    void jobFinished(int job, bool good);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class View;

    void buildControls();
    void appendRow(const HexRecordRow& row);
    void mirrorSelection();
    void saveRange();
    IspRange range() const;
    void onWrite();
    void onOpen();
    void onSave();
    void onFinished(IspJob job, bool good);

    AppCore& core_;
    GuiSink& sink_;
    std::unique_ptr<View> view_;
    std::unique_ptr<ConnectionIspPort> port_;
    std::unique_ptr<IspFunctionFlow> flow_;
    bool closing_ = false;
    std::shared_ptr<RecordRoute> route_;

    QTableWidget* list_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* allRead_ = nullptr;
    QPushButton* conRead_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* length_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* type_ = nullptr;
    QLineEdit* data_ = nullptr;
    QPushButton* write_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* status_ = nullptr;
};

// The sub-write dialog ("Dialog"): one or two rows of Address and Data for the clicked row,
// written with the ISP window's writers.
class CIspSubWriteDlg : public QDialog {
    Q_OBJECT
public:
    CIspSubWriteDlg(const std::vector<HexRecordRow>& rows, int clicked, QWidget* parent = nullptr);

    QLineEdit* address1() const { return address1_; }
    QLineEdit* address2() const { return address2_; }
    QLineEdit* data1() const { return data1_; }
    QLineEdit* data2() const { return data2_; }
    QPushButton* writeButton() const { return write_; }
    // The write the fields describe (mode None when the row cannot be written).
    IspWriteRequest request() const;

signals:
    void writeRequested();

private:
    std::vector<HexRecordRow> rows_;
    int clicked_;
    QLineEdit* address1_;
    QLineEdit* address2_;
    QLineEdit* data1_;
    QLineEdit* data2_;
    QPushButton* write_;
};

} // namespace orvix::gui
