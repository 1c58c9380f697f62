#pragma once
// The "Protocol " page of the tool settings: host protocol, chip model, slave address, read
// byte count, the two switches and the access password. Every change is applied and stored at
// once.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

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

signals:
    // The slave address changed: the setting bar's "Read" caption follows it.
    void slaveAddressChanged(std::uint32_t address);

private:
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
};

} // namespace orvix::gui
