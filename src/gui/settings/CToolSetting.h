#pragma once
// The tool settings window "Setting": a tab control with the "Protocol " page, the command
// console "Test " and the bridge upgrade "Upgrade ", and an "Ok" button. It is destroyed when
// closed, so the next opening builds it anew.
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CSettingProtocol;

class CToolSetting : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Setting";
    using PageFactory = std::function<QWidget*(AppCore&, QWidget* parent)>;
    // The windows of the "Test " and "Upgrade " pages register here; an empty page stands in
    // while none is registered.
    static PageFactory& testPageFactory();
    static PageFactory& upgradePageFactory();

    explicit CToolSetting(AppCore& core, QWidget* parent = nullptr);

    CSettingProtocol* protocolPage() const { return protocol_; }
    QTabWidget* tabs() const { return tabs_; }
    QPushButton* okButton() const { return ok_; }

protected:
    // Enter is swallowed anywhere in this window, its pages' controls included.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabWidget* tabs_;
    CSettingProtocol* protocol_;
    QPushButton* ok_;
};

} // namespace orvix::gui
