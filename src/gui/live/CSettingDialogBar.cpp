/*
 * Lays out one row of controls for the connection, polling, recording and writes, and mirrors what
 * the user sets into core_.controls. The constructor builds the widgets, restores the stored state
 * through loadState and only then connects the handlers. From then on a change runs from a
 * widget's signal to its handler, which updates core_.controls and often calls saveConnect to
 * store a snapshot of the row. Code that moves a selection or ticks a box itself blocks that
 * widget's signals, so it must do by hand whatever part of the handler's work is still wanted.
 */
#include "gui/live/CSettingDialogBar.h"
#include "core/app/AppCore.h"
#include "core/link/ChipModels.h"
#include "core/live/PollCommand.h"
#include "core/settings/SettingsText.h"
#include "core/settings/SlaveAddress.h"
#include "gui/app/HotKeys.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

namespace orvix::gui {

namespace {

// Twenty seconds; without a set duration Qt works one out from the length of the text.
constexpr int kToolTipMs = 20000;

void setTip(QWidget* w, const char* text) {
    w->setToolTip(text);
    w->setToolTipDuration(kToolTipMs);
}

// The box fills its own background, since otherwise the white Window colour would not be painted.
// paintCaption later changes the text colours in this same palette.
QCheckBox* whiteCheckBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setAutoFillBackground(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(p);
    return box;
}

} // namespace

// The signal goes out before the base class opens the popup, so the rebuilt port list is the one
// shown.
void PortCombo::showPopup() {
    emit aboutToList();
    QComboBox::showPopup();
}

// Closing the popup gives the focus back with PopupFocusReason; skipping that case avoids listing
// the ports again straight after a choice.
void PortCombo::focusInEvent(QFocusEvent* event) {
    if (event->reason() != Qt::PopupFocusReason) {
        emit aboutToList();
    }
    QComboBox::focusInEvent(event);
}

CSettingDialogBar::CSettingDialogBar(AppCore& core, QWidget* parent)
    : QWidget(parent), core_(core), connect_(new QToolButton(this)), port_(new PortCombo(this)),
      device_(new QComboBox(this)), read_(whiteCheckBox("Read(C8)", this)),
      readCombo_(new QComboBox(this)), write_(new QPushButton("Write", this)),
      writeCombo_(new QComboBox(this)), record_(whiteCheckBox("Re&cord", this)),
      shift_(new QLineEdit(this)), pollRate_(new QLineEdit(this)) {
    setObjectName("settingBar");
    setFixedHeight(kHeight);
    // Both functions are replaceable members. An empty optional means the user cancelled, which
    // onRecordToggled takes as "do not record".
    chooseFolder = [this]() -> std::optional<QString> {
        const QString dir = QFileDialog::getExistingDirectory(this, kFolderCaption, QString(),
                                                              QFileDialog::ShowDirsOnly);
        if (dir.isEmpty()) {
            return std::nullopt;
        }
        return dir;
    };
    showError = [this](const QString& text) { QMessageBox::warning(this, QString(), text); };

    connect_->setObjectName("connectButton");
    connect_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect_->setFixedSize(25, 25);
    connect_->setIconSize(QSize(22, 22));
    setCaption(ConnectionCaption::Connect);
    setTip(connect_, "Connect (Enter)");

    port_->setObjectName("portCombo");
    port_->setEditable(true); // any device path may be typed
    port_->setProperty(kTypesFreelyProperty, true);
    // Typed text must not become a row: portPath relies on row i of the list standing for
    // ports_[i].
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setMinimumWidth(70);
    port_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port_->setMinimumContentsLength(10);
    setTip(port_, "Com port");

    device_->setObjectName("deviceCombo");
    for (const auto& d : kDeviceTypes) {
        device_->addItem(QString::fromUtf8(d.name.data(), static_cast<int>(d.name.size())));
    }
    device_->setMinimumWidth(70);
    setTip(device_, "Baudrate(Default 57600");

    read_->setObjectName("readBox");
    read_->setMinimumWidth(75);
    setTip(read_, "Read data");

    readCombo_->setObjectName("readCombo");
    readCombo_->setEditable(true);
    // Enter would otherwise append the typed text as a row that has no slot in the history.
    readCombo_->setInsertPolicy(QComboBox::NoInsert);
    readCombo_->setMinimumWidth(120);
    setTip(readCombo_, "Read : MemoryAddress (total 4EA)");

    write_->setObjectName("writeButton");
    write_->setFixedWidth(50);
    write_->setAutoDefault(false);
    setTip(write_, "Write");

    writeCombo_->setObjectName("writeCombo");
    writeCombo_->setEditable(true);
    writeCombo_->setInsertPolicy(QComboBox::NoInsert);
    writeCombo_->setMinimumWidth(80);
    setTip(writeCombo_, "Write : MemoryAddress + Data");

    record_->setObjectName("recordBox");
    record_->setMinimumWidth(70);
    setTip(record_, "Save to '.rec'");

    // One validator serves both fields. It only limits them to six digits or nothing; the real
    // upper limits are applied in onShiftEdited and onPollRateEdited.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), this);
    shift_->setObjectName("shiftField");
    shift_->setValidator(digits);
    shift_->setFixedWidth(50);
    setTip(shift_, "Shift data(x1Byte)");

    pollRate_->setObjectName("pollRateField");
    pollRate_->setValidator(digits);
    pollRate_->setFixedWidth(40);

    // The order must follow the ToolButton values, because the loop casts the index to that type
    // for the icon and the signal. The texts are not drawn in the icon-only style, but an & in
    // them still sets a shortcut where the platform uses mnemonics.
    const std::array<std::pair<const char*, const char*>, 5> tools = {{
        {"&Setting", "Setting (S)"},
        {"Register&Map", "Register Map (R)"},
        {"&Graph Add", "Graph (G)"},
        {"&Hex Write", "Hex Write (H)"},
        {"ISP", "ISP Funtion ( I )"},
    }};
    for (size_t i = 0; i < tools.size(); ++i) {
        auto* b = new QToolButton(this);
        b->setText(tools[i].first);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIcon(toolButtonIcon(static_cast<ToolButton>(i)));
        b->setIconSize(QSize(18, 18));
        b->setFixedSize(20, 20);
        b->setObjectName(QString("toolButton%1").arg(i));
        setTip(b, tools[i].second);
        connect(b, &QToolButton::clicked, this,
                [this, i] { emit toolButtonClicked(static_cast<ToolButton>(i)); });
        tools_[i] = b;
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(5);
    layout->addWidget(connect_);
    layout->addWidget(port_);
    layout->addWidget(device_);
    layout->addWidget(read_);
    layout->addWidget(readCombo_);
    layout->addWidget(write_);
    layout->addWidget(writeCombo_);
    layout->addWidget(record_);
    layout->addWidget(shift_);
    auto* toolRow = new QHBoxLayout;
    toolRow->setSpacing(2);
    for (auto* b : tools_) {
        toolRow->addWidget(b);
    }
    layout->addLayout(toolRow);
    layout->addSpacing(8);
    layout->addWidget(new QLabel("I2C Read", this));
    layout->addWidget(pollRate_);
    layout->addWidget(new QLabel("times/sec", this));
    layout->addStretch(1);

    // Must come before the connections below, so that restoring the widgets does not run their
    // handlers and write half-restored state back to the store.
    loadState();

    connect(connect_, &QToolButton::clicked, this, &CSettingDialogBar::connectClicked);
    // The rebuild blocks the combo's signals, so a row number that moved is saved here: a port at
    // row 1 sits at row 2 once a new one is listed ahead of it.
    connect(port_, &PortCombo::aboutToList, this, [this] {
        rebuildPortList();
        saveConnect();
    });
    // Picking a row also changes the edit text, so one choice can emit portChanged twice, here and
    // from the next connection.
    connect(port_, &QComboBox::currentIndexChanged, this, [this] {
        core_.controls.setPortName(portPath());
        saveConnect();
        emit portChanged();
    });
    // Typing does not save, since saveConnect stores the port only as a row number and not as
    // text.
    connect(port_, &QComboBox::editTextChanged, this, [this] {
        core_.controls.setPortName(portPath());
        emit portChanged();
    });
    connect(device_, &QComboBox::currentIndexChanged, this, [this] {
        core_.controls.setDeviceName(device_->currentText().toStdString());
        saveConnect();
        emit portChanged(); // the virtual bridge follows the bridge type
    });
    connect(read_, &QCheckBox::toggled, this, &CSettingDialogBar::onReadToggled);
    // textEdited comes only from the user's typing, not from setText, so onComboEdited can rewrite
    // the field without calling itself again.
    connect(readCombo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        onComboEdited(readCombo_, readHistory_, readSlot_, ComboKind::Read, t);
    });
    connect(readCombo_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { core_.controls.setReadText(t.toStdString()); });
    connect(readCombo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // An index of -1 means no row is selected; the last real slot is kept for onComboEdited to
        // fall back on.
        if (i >= 0) {
            readSlot_ = i;
        }
        saveConnect();
    });
    // The write text is not mirrored in core_.controls as the read text is; onWrite takes it from
    // the field when the button is pressed.
    connect(writeCombo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        onComboEdited(writeCombo_, writeHistory_, writeSlot_, ComboKind::Write, t);
    });
    connect(writeCombo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) {
            writeSlot_ = i;
        }
        saveConnect();
    });
    connect(write_, &QPushButton::clicked, this, &CSettingDialogBar::onWrite);
    connect(record_, &QCheckBox::toggled, this, &CSettingDialogBar::onRecordToggled);
    connect(shift_, &QLineEdit::textEdited, this, &CSettingDialogBar::onShiftEdited);
    connect(pollRate_, &QLineEdit::textEdited, this, &CSettingDialogBar::onPollRateEdited);
}

QToolButton* CSettingDialogBar::toolButton(ToolButton which) const {
    return tools_[static_cast<size_t>(which)];
}

// Row i shows entries[i], so a row number is also a history slot. Clearing and refilling moves the
// current index, which is why loadState blocks the combo's signals around this call.
void CSettingDialogBar::fillCombo(QComboBox* combo, const ComboHistory& history) {
    combo->clear();
    for (const auto& s : history.entries) {
        combo->addItem(QString::fromStdString(s));
    }
}

// The lists are filled before the stored row numbers are applied, as an index can only select a
// row that exists.
void CSettingDialogBar::loadState() {
    const QSignalBlocker b1(port_), b2(device_), b3(read_), b4(readCombo_), b5(writeCombo_),
        b6(shift_);
    setReadCaption(core_.settings.slaveAddress.load());
    shift_->setText("0");
    rebuildPortList();

    readHistory_ = ComboHistory::load(core_.store, ComboKind::Read);
    writeHistory_ = ComboHistory::load(core_.store, ComboKind::Write);
    fillCombo(readCombo_, readHistory_);
    fillCombo(writeCombo_, writeHistory_);

    const ConnectSettingVal c = ConnectSettingVal::load(core_.store);
    // A stored row past the end selects nothing: with two ports and the virtual bridge the rows
    // are 0 to 2, so a stored 3 becomes -1.
    port_->setCurrentIndex(c.portIndex < port_->count() ? c.portIndex : -1);
    device_->setCurrentIndex(c.deviceIndex < device_->count() ? c.deviceIndex : -1);
    read_->setChecked(c.read);
    readCombo_->setCurrentIndex(c.readSlot < ComboHistory::kSlots ? c.readSlot : 0);
    readSlot_ = c.readSlot;
    writeCombo_->setCurrentIndex(c.writeSlot < ComboHistory::kSlots ? c.writeSlot : 0);
    writeSlot_ = c.writeSlot;
    shift_->setText(QString::number(c.shift));
    core_.controls.shift = c.shift;

    // A rate below 1 is replaced by 100 in the controls as well as in the field, so that both
    // start out equal.
    int rate = core_.controls.pollRate.load();
    if (rate < 1) {
        rate = 100;
        core_.controls.pollRate = rate;
    }
    pollRate_->setText(QString::number(rate));

    // No handler ran while the signals were blocked, so the controls are given the restored values
    // here, after the last selection is made.
    core_.controls.setPortName(portPath());
    core_.controls.setDeviceName(device_->currentText().toStdString());
    core_.controls.setReadText(readCombo_->currentText().toStdString());
    core_.controls.readEnabled = read_->isChecked();
}

// Writes the whole row at once, so it must not run while a list is half rebuilt. The shift comes
// from the controls and not from the field, which may hold text that onShiftEdited turned down.
// The port index is -1 when no row is selected.
void CSettingDialogBar::saveConnect() {
    ConnectSettingVal c;
    c.portIndex = port_->currentIndex();
    c.deviceIndex = device_->currentIndex();
    c.read = read_->isChecked();
    c.readSlot = readCombo_->currentIndex();
    c.writeSlot = writeCombo_->currentIndex();
    c.shift = core_.controls.shift.load();
    c.save(core_.store);
}

// The button is icon-only, so it is the icon that shows the state to the user; the two are changed
// together.
void CSettingDialogBar::setCaption(ConnectionCaption caption) {
    connect_->setText(captionText(caption));
    connect_->setIcon(connectIcon(caption));
}

void CSettingDialogBar::setPortControlsEnabled(bool enabled) {
    port_->setEnabled(enabled);
    device_->setEnabled(enabled);
}

// Replaces the "Read(C8)" given at construction as soon as loadState passes the current slave
// address.
void CSettingDialogBar::setReadCaption(std::uint32_t slaveAddress) {
    read_->setText(QString::fromStdString(readCaption(slaveAddress)));
}

// Called on each blink, so it sets a palette only when the colour really changes and spares the
// box needless repaints. Only WindowText is compared, so both roles must always be changed
// together.
void CSettingDialogBar::paintCaption(QCheckBox* box, bool red) {
    QPalette p = box->palette();
    const QColor want = red ? QColor(kBlinkColour) : QColor(Qt::black);
    if (p.color(QPalette::WindowText) != want) {
        p.setColor(QPalette::WindowText, want);
        p.setColor(QPalette::ButtonText, want);
        box->setPalette(p);
    }
}

// The two boxes blink for opposite reasons: Read while it is off, Record while it is on. With
// phase true, Read unticked and Record ticked, both turn red; with phase false both are black. The
// phase is kept so that a toggle between two calls can paint the matching colour at once. While
// Read is off the message is requested on each call, not just on the first.
void CSettingDialogBar::refreshBlink(bool phase) {
    blinkPhase_ = phase;
    const bool reading = read_->isChecked();
    paintCaption(read_, !reading && phase);
    if (!reading) {
        emit messageRequested(kReadUnchecked);
    }
    paintCaption(record_, record_->isChecked() && phase);
}

// Skips onReadToggled, so nothing is saved and neither openButtonVisible nor a message is emitted.
// The control flag and the colour are still needed and are set by hand.
void CSettingDialogBar::setReadQuietly(bool on) {
    const QSignalBlocker block(read_);
    read_->setChecked(on);
    core_.controls.readEnabled = on;
    paintCaption(read_, !on && blinkPhase_);
}

// Blocking keeps onRecordToggled(false) from running, which would call stopRecording. This only
// unticks the box and does not end a recording.
void CSettingDialogBar::clearRecordBox() {
    const QSignalBlocker block(record_);
    record_->setChecked(false);
    paintCaption(record_, false);
}

// The text is read before clear() wipes it. The real ports are added first and the virtual bridge
// last, the order on which portPath's bounds check depends.
void CSettingDialogBar::rebuildPortList() {
    const QSignalBlocker block(port_);
    const QString current = port_->currentText();
    port_->clear();
    ports_ = listSerialPorts();
    for (const auto& p : ports_) {
        port_->addItem(QString::fromStdString(portLabel(p)));
    }
    port_->addItem(kVirtualBridge);
    const int found = port_->findText(current, Qt::MatchExactly);
    if (found >= 0) {
        port_->setCurrentIndex(found);
    } else {
        // Adding rows to an empty combo selects the first one, so the selection is dropped. That
        // also empties the field, and so the user's text is put back afterwards.
        port_->setCurrentIndex(-1);
        port_->setEditText(current);
    }
}

// Compares the text and not the row, so typing the bridge's name counts the same as picking it.
bool CSettingDialogBar::virtualBridgeSelected() const {
    return port_->currentText() == kVirtualBridge;
}

// With the signals blocked there is no save and no portChanged; only the port name in the controls
// follows the selection.
void CSettingDialogBar::selectVirtualBridge() {
    const QSignalBlocker block(port_);
    port_->setCurrentIndex(port_->findText(kVirtualBridge, Qt::MatchExactly));
    core_.controls.setPortName(portPath());
}

// Typing can leave the index on the row picked before, so a port's path is used only if the text
// still equals that row's label. Otherwise the trimmed text itself is the path. The virtual bridge
// takes this way too: with two ports it is row 2, which is not below ports_.size().
std::string CSettingDialogBar::portPath() const {
    const int i = port_->currentIndex();
    const QString text = port_->currentText();
    if (i >= 0 && i < static_cast<int>(ports_.size()) && text == port_->itemText(i)) {
        return ports_[static_cast<size_t>(i)].path;
    }
    return text.trimmed().toStdString();
}

// Each keystroke goes into a history slot, then into the combo's row, and then into the store. The
// row shows the entry as the history holds it, while the field keeps exactly what was typed.
void CSettingDialogBar::onComboEdited(QComboBox* combo, ComboHistory& history, int& remembered,
                                      ComboKind kind, const QString& text) {
    const int slot = ComboHistory::editedSlot(combo->currentIndex(), remembered);
    history.setSlot(slot, text.toStdString());
    QLineEdit* edit = combo->lineEdit();
    // Must be read before the row is rewritten, since that moves the caret.
    const int caret = edit->cursorPosition();
    {
        // Keeps the index handler from saving midway; the slot, the read text and the save follow
        // below once the combo is consistent again.
        const QSignalBlocker block(combo);
        combo->setItemText(slot,
                           QString::fromStdString(history.entries[static_cast<size_t>(slot)]));
        combo->setCurrentIndex(slot);
        // Rewriting the slot resets the field; the user keeps typing where they were.
        edit->setText(text);
        edit->setCursorPosition(text.trimmed().isEmpty() ? 0 : caret);
    }
    remembered = slot;
    if (combo == readCombo_) {
        core_.controls.setReadText(text.toStdString());
    }
    history.save(core_.store, kind);
    saveConnect();
}

void CSettingDialogBar::onReadToggled(bool on) {
    core_.controls.readEnabled = on;
    // The button's visibility follows Read only while a port is open or a link is connected:
    // ticking Read hides it, unticking shows it.
    if (core_.link.port().isOpen() || core_.connection.linkConnected()) {
        emit openButtonVisible(!on);
    }
    saveConnect();
    paintCaption(read_, !on && blinkPhase_);
    if (!on) {
        emit messageRequested(kReadUnchecked);
    }
}

void CSettingDialogBar::onRecordToggled(bool on) {
    if (!on) {
        core_.stopRecording();
        paintCaption(record_, false);
        return;
    }
    // A recording may still run although the box was off, because clearRecordBox unticks without
    // stopping it. It ends before the folder is asked for, so cancelling leaves nothing recording.
    if (core_.recorder.recording()) {
        core_.recorder.stop();
    }
    const std::optional<QString> folder = chooseFolder ? chooseFolder() : std::nullopt;
    if (!folder) {
        // Nothing records, so the box does not claim otherwise.
        clearRecordBox();
        return;
    }
    std::string error;
    if (!core_.startRecording(folder->toStdString(), &error)) {
        // Unticked before the message: the default box is modal and lets events run, and a blink
        // would otherwise still paint Record as active.
        clearRecordBox();
        if (showError) {
            showError(QString::fromStdString(error));
        }
        return;
    }
    paintCaption(record_, blinkPhase_);
}

void CSettingDialogBar::onShiftEdited(const QString& text) {
    const auto v = settingsText::leadingDecimal(text.toStdString());
    // The limit is checked while the value is unsigned, before the cast to int. No number, or one
    // above kMaxShift, becomes -1 and is ignored, so the previous shift stays in force; an
    // unchanged value returns too and spares a write to the store.
    const int shift = v && *v <= static_cast<uint32_t>(kMaxShift) ? static_cast<int>(*v) : -1;
    if (shift < 0 || shift == core_.controls.shift.load()) {
        return;
    }
    core_.controls.shift = shift;
    saveConnect();
}

void CSettingDialogBar::onPollRateEdited(const QString& text) {
    const auto v = settingsText::leadingDecimal(text.toStdString());
    // The cap keeps the cast to int in range, and no number counts as 0. While connected, a rate
    // outside 1 to 100 becomes 100: typing 250 gives 100 then, but 250 when nothing is open.
    int rate = v ? static_cast<int>(std::min<uint32_t>(*v, 1000000)) : 0;
    const bool running = core_.link.port().isOpen() || core_.connection.linkConnected();
    if (running && (rate < 1 || rate > 100)) {
        rate = 100;
    }
    core_.controls.pollRate = rate;
}

void CSettingDialogBar::onWrite() {
    // The command is built from the text, protocol mode and slave address at the moment of the
    // press, so later edits do not alter one already handed over.
    const std::string command =
        BuildWriteCommand(writeCombo_->currentText().toStdString(), core_.link.protocolMode(),
                          core_.settings.slaveAddress.load());
    core_.connection.QueuePendingCommand(command);
}

// Qt delivers the second press of a double click as this event, so it is passed on to count as one
// more press.
void CSettingDialogBar::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

} // namespace orvix::gui
