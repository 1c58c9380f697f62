#pragma once
// The "Register Map" window: the 255 registers with their values and names, "Read Select",
// "Read All", the "Register" pop-up (Read, Write) and the "Write" dialog, over the core
// RegisterMap. Its workers report through posts to this window; they never touch a widget.
#include "core/tools/RegisterMap.h"

#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CSettingDialogBar;

class CResiterMapDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Register Map";
    static constexpr int kFixedWidth = 356;
    static constexpr QRgb kPendingText = 0xFFFFFF;
    static constexpr QRgb kPendingBack = 0x000000;
    static constexpr QRgb kOddRowBack = 0xD2D2D2;

    // readBox: the setting bar whose "Read" box follows the pauses of live polling (may be null).
    CResiterMapDialog(AppCore& core, CSettingDialogBar* readBox, QWidget* parent = nullptr);
    ~CResiterMapDialog() override;

    RegisterMap& map() { return *map_; }
    QTableWidget* list() const { return list_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* readSelectButton() const { return readSelect_; }
    QPushButton* readAllButton() const { return readAll_; }
    QPushButton* exitButton() const { return exit_; }
    // The colour value the progress bar shows now.
    uint32_t progressColour() const { return progressColour_; }

    // The right click on the list: flags follow the selection; the "Register" menu opens only
    // while connected. Returns whether the menu would open. `menu` picks an entry instead of
    // showing it (tests): "Read", "Write" or empty for none.
    bool contextRequested(const QPoint& globalPos, const QString& pick = {});
    // The "Write" dialog's runner; tests replace it. Returns the text confirmed, or none.
    std::function<std::optional<QString>(QWidget* parent)> askValue;

    static std::optional<QString> runWriteDialog(QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void readAll();
    void readSelect();
    std::vector<int> selectedRows() const;
    void paintRow(int row);
    void paintRows();
    void showValue(unsigned address);
    void setProgressColour(uint32_t colour);
    template <class Fn> void post(Fn fn);

    AppCore& core_;
    std::unique_ptr<RegisterMap> map_;
    QTableWidget* list_;
    QProgressBar* progress_;
    QPushButton* readSelect_;
    QPushButton* readAll_;
    QPushButton* exit_;
    uint32_t progressColour_ = kRegisterProgressIdle;
};

} // namespace orvix::gui
