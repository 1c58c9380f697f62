#pragma once
// The "HEX Compare" window: two HEX files side by side, line by line, with the differing bytes
// coloured and a result list of the differing lines. Loading, reducing and comparing run on the
// compare worker slot behind the wait popup; the window never waits for the worker.
#include "core/gen/HexCompare.h"
#include "gui/gen/HexCompareModels.h"
#include "gui/gen/WorkerRelay.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CMessagePopup;

class CHexCompareDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "HEX Compare";
    static constexpr const char* kFilter = "hex (*.hex *.HEX)";
    static constexpr int kWidth = 1142;

    // The file dialog opening in a folder; tests replace it. Nothing on Cancel.
    using FileChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& startFolder, const QString& filter)>;

    explicit CHexCompareDlg(AppCore& core, QWidget* parent = nullptr);
    ~CHexCompareDlg() override;

    FileChooser fileChooser;
    std::function<void(const QString& text)> showMessage;

    QLineEdit* path1Edit() const { return path1_; }
    QLineEdit* path2Edit() const { return path2_; }
    QPushButton* open1Button() const { return open1_; }
    QPushButton* open2Button() const { return open2_; }
    QCheckBox* differingOnlyBox() const { return neq_; }
    QPushButton* compareButton() const { return compare_; }
    QTableView* lineList() const { return lines_; }
    QTableView* resultList() const { return results_; }
    CMessagePopup* popup() const { return popup_; }
    bool busy() const { return busy_; }
    // A compare worker of any window is still running.
    static bool workerActive();

signals:
    // A comparison ended and its lists are shown (or its failure was).
    void compareFinished(bool ok);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(QLineEdit* field);
    void compare();
    void onStep(gen::CompareStep step);
    void onFinished(gen::CompareOutcome& outcome);
    void selectResult(int resultRow);
    void layoutLists();

    AppCore& core_;
    QLineEdit* path1_;
    QPushButton* open1_;
    QPushButton* open2_;
    QLineEdit* path2_;
    QCheckBox* neq_;
    QPushButton* compare_;
    QTableView* lines_;
    QTableView* results_;
    HexLineModel* lineModel_;
    HexResultModel* resultModel_;
    CMessagePopup* popup_ = nullptr;
    WorkerRelay relay_;
    std::stop_source stop_;
    bool busy_ = false;
};

} // namespace orvix::gui
