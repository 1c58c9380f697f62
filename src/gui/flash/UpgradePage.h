#pragma once
// The "Upgrade " page of the tool settings: rewrites the bridge box's firmware from the embedded
// image or a HEX file over the BridgeUpgrade, with the "Please wait!!" popup showing the
// percentage while it runs.
#include "core/flash/BridgeUpgrade.h"
#include "gui/flash/FlashToolGlue.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvix::gui {

class CMessagePopup;

class CUpgradePage : public QWidget {
    Q_OBJECT
public:
    using Confirm = std::function<bool(QWidget*, const QString& question)>;
    using FileChooser = std::function<std::optional<QString>(QWidget*)>;

    // endConnection ends a running connection and never connects (AppCore::endConnectionForTool).
    CUpgradePage(AppCore& core, UiSink& sink, std::function<void()> endConnection,
                 QWidget* parent = nullptr);
    ~CUpgradePage() override;

    // The YES/NO question and the "External HEX" file; tests replace them.
    Confirm confirm;
    FileChooser fileChooser;

    BridgeUpgrade& upgrade() { return *upgrade_; }
    QPushButton* upgradeButton() const { return upgradeButton_; }
    QRadioButton* internalButton() const { return internal_; }
    QRadioButton* externalButton() const { return external_; }
    QLineEdit* statusEdit() const { return status_; }
    QProgressBar* progressBar() const { return progress_; }
    CMessagePopup* popup() const { return popup_.data(); }
    uint32_t barColour() const { return barColour_; }

    void onUpgrade();

signals:
    void upgradeFinished(bool good);

private:
    class View;
    void setBarColour(uint32_t rgb);
    void onFinished(bool good);

    std::unique_ptr<View> view_;
    std::unique_ptr<ConnectionIspPort> port_;
    std::unique_ptr<BridgeUpgrade> upgrade_;
    QPointer<CMessagePopup> popup_;
    uint32_t barColour_ = 0;

    QPushButton* upgradeButton_;
    QRadioButton* internal_;
    QRadioButton* external_;
    QLineEdit* status_;
    QProgressBar* progress_;
};

} // namespace orvix::gui
