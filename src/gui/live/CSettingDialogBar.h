#pragma once
// The setting bar across the top of the main window: Connect, port and bridge device, the
// "Read" switch, the read and write commands with their histories, Write, recording, shift,
// poll rate and the five tool buttons. Every change is saved at once.
#include "core/app/Connection.h"
#include "core/link/PortList.h"
#include "core/settings/ConnectSettingVal.h"
#include "gui/app/Icons.h"
#include "gui/live/SettingBarState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvix {
class AppCore;
}

namespace orvix::gui {

// The port list re-reads the system's serial devices whenever it gains the focus or drops down.
class PortCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToList();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

class CSettingDialogBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr const char* kVirtualBridge = "Virtual bridge";
    static constexpr const char* kReadUnchecked = "\"Read\" unchecked!! ";
    static constexpr const char* kFolderCaption = "Select Folder Name";
    static constexpr QRgb kBlinkColour = 0xFF0000;
    static constexpr int kMaxShift = ConnectSettingVal::kMaxShift;

    explicit CSettingDialogBar(AppCore& core, QWidget* parent = nullptr);

    // Connection state shown on the bar.
    void setCaption(ConnectionCaption caption);
    void setPortControlsEnabled(bool enabled);
    // The tick's repaint of the blinking captions.
    void refreshBlink(bool phase);
    void setReadCaption(std::uint32_t slaveAddress);

    // The "Read" box as tools drive it to pause polling (the same as a click).
    bool readChecked() const { return read_->isChecked(); }
    void setReadChecked(bool on) { read_->setChecked(on); }
    // A tool pausing or resuming polling: the box and the workers follow, nothing is stored.
    void setReadQuietly(bool on);
    // The connection ended a recording itself: clear the box without a second stop.
    void clearRecordBox();

    // Port list: the serial devices, then the virtual bridge.
    void rebuildPortList();
    bool virtualBridgeSelected() const;
    void selectVirtualBridge();
    // The device path for the current port text: a listed device's path, or the text as typed.
    std::string portPath() const;

    // Folder chooser for "Re&cord"; tests replace it. Returns nothing on Cancel.
    std::function<std::optional<QString>()> chooseFolder;
    // Shows a failure to start recording; tests replace it.
    std::function<void(const QString&)> showError;

    // Widgets, for the main window's tests and hot keys.
    QToolButton* connectButton() const { return connect_; }
    PortCombo* portCombo() const { return port_; }
    QComboBox* deviceCombo() const { return device_; }
    QCheckBox* readBox() const { return read_; }
    QComboBox* readCombo() const { return readCombo_; }
    QPushButton* writeButton() const { return write_; }
    QComboBox* writeCombo() const { return writeCombo_; }
    QCheckBox* recordBox() const { return record_; }
    QLineEdit* shiftField() const { return shift_; }
    QLineEdit* pollRateField() const { return pollRate_; }
    QToolButton* toolButton(ToolButton which) const;

signals:
    void connectClicked();
    void toolButtonClicked(ToolButton which);
    // The graph panel's "Open" button: hidden while "Read" is on during a connection.
    void openButtonVisible(bool visible);
    void messageRequested(const QString& text);
    // The port or the bridge type changed.
    void portChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void loadState();
    void saveConnect();
    void onComboEdited(QComboBox* combo, ComboHistory& history, int& remembered, ComboKind kind,
                       const QString& text);
    void onReadToggled(bool on);
    void onRecordToggled(bool on);
    void onShiftEdited(const QString& text);
    void onPollRateEdited(const QString& text);
    void onWrite();
    void paintCaption(QCheckBox* box, bool red);
    void fillCombo(QComboBox* combo, const ComboHistory& history);

    AppCore& core_;
    QToolButton* connect_;
    PortCombo* port_;
    QComboBox* device_;
    QCheckBox* read_;
    QComboBox* readCombo_;
    QPushButton* write_;
    QComboBox* writeCombo_;
    QCheckBox* record_;
    QLineEdit* shift_;
    QLineEdit* pollRate_;
    std::array<QToolButton*, 5> tools_{};
    std::vector<PortInfo> ports_;
    ComboHistory readHistory_;
    ComboHistory writeHistory_;
    int readSlot_ = 0;
    int writeSlot_ = 0;
    bool blinkPhase_ = false;
};

} // namespace orvix::gui
