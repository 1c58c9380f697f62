#pragma once
// The "Protocol " page of the tool settings: host protocol, chip model, slave address, read
// byte count, the two switches and the access password. Every change is applied and stored at
// once.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "core/settings/Credential.h"

#include <array>
#include <cstdint>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

class CSettingProtocol : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 7> kHotKeyLabels = {
        "Enter : Connect", "S : Setting",     "R : Register Map", "H : hex Write",
        "I  : ISP",        "Q : Graph Clear", "G : Graph"};

    explicit CSettingProtocol(AppCore& core, QWidget* parent = nullptr);

    QRadioButton* protocolButton(int mode) const { return radios_[static_cast<size_t>(mode)]; }
    QComboBox* deviceCombo() const { return device_; }
    QComboBox* byteNoCombo() const { return byteNo_; }
    QLineEdit* slaField() const { return sla_; }
    QLineEdit* chksumField() const { return chksum_; }
    QCheckBox* delay0Box() const { return delay0_; }
    QCheckBox* debugBox() const { return debug_; }
    QLineEdit* passwordField() const { return password_; }
    // "Change password": the level ("user", "admin"), the administrator password, the new
    // password twice, the button and the line that tells how it went.
    QComboBox* changeLevelCombo() const { return changeLevel_; }
    QLineEdit* changeAdminField() const { return changeAdmin_; }
    QLineEdit* changeNewField() const { return changeNew_; }
    QLineEdit* changeRepeatField() const { return changeRepeat_; }
    QPushButton* changeButton() const { return changeButton_; }
    QLabel* changeStatus() const { return changeStatus_; }

    // Enter in the password field, or leaving it: checks the typed password on a pool thread
    // (two key derivations take tens of milliseconds) and sets the level when the check ends,
    // unless the text has changed meanwhile. Editing the text drops the level to 0 at once.
    void confirmPassword();
    // "Change": checks the administrator password and makes the new record on a pool thread,
    // then stores it here; the button stays disabled until the result is in.
    void changePassword();

signals:
    // The slave address changed: the setting bar's "Read" caption follows it.
    void slaveAddressChanged(std::uint32_t address);
    // A password check ended and its level was applied.
    void accessLevelChecked(int level);
    // A password change ended; the status line says how.
    void passwordChangeEnded(bool ok);

private:
    void applyAccessLevel(int level, const LevelRecords& records);
    void finishPasswordChange(const PasswordChange& change);

    void open();
    void onProtocolChosen(int mode);
    void storeValSetting();
    void showChecksum();

    AppCore& core_;
    std::array<QRadioButton*, 5> radios_{};
    QButtonGroup* group_;
    QComboBox* device_;
    QComboBox* byteNo_;
    QLineEdit* sla_;
    QLineEdit* chksum_;
    QCheckBox* delay0_;
    QCheckBox* debug_;
    QLineEdit* password_;
    QComboBox* changeLevel_;
    QLineEdit* changeAdmin_;
    QLineEdit* changeNew_;
    QLineEdit* changeRepeat_;
    QPushButton* changeButton_;
    QLabel* changeStatus_;
    std::uint64_t passwordEdits_ = 0;    // raised by every edit of the password text
    std::uint64_t checkedEdits_ = ~0ULL; // passwordEdits_ when the last check started
};

} // namespace orvix::gui
