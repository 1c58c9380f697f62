/*
 * Builds a page of tool controls and carries each change straight on to the link or the settings,
 * the model and the store. open() fills the controls from the core before the signals are
 * connected; after that the handlers push values the other way. Password work takes a longer path:
 * its input is captured on the GUI thread, the key derivations run on a pool thread, and the
 * result is queued back through the application object. An edit counter decides whether a
 * returning check still counts, and the enabled state of the change button marks a change in
 * progress.
 */
#include "gui/settings/CSettingProtocol.h"
#include "core/app/AppCore.h"
#include "core/link/ChipModels.h"
#include "core/link/ProtocolMode.h"
#include "core/settings/Credential.h"
#include "core/settings/I2CReadByteNo.h"
#include "core/settings/SlaveAddress.h"
#include "core/settings/VALSetting.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>

namespace orvix::gui {

CSettingProtocol::CSettingProtocol(AppCore& core, QWidget* parent)
    : QWidget(parent), core_(core), group_(new QButtonGroup(this)), device_(new QComboBox(this)),
      byteNo_(new QComboBox(this)), sla_(new QLineEdit(this)), chksum_(new QLineEdit(this)),
      delay0_(new QCheckBox("I2C delay0 (SeepdUp)", this)),
      debug_(new QCheckBox("Debug Message", this)), password_(new QLineEdit(this)),
      changeLevel_(new QComboBox(this)), changeAdmin_(new QLineEdit(this)),
      changeNew_(new QLineEdit(this)), changeRepeat_(new QLineEdit(this)),
      changeButton_(new QPushButton("Change", this)), changeStatus_(new QLabel(this)) {
    setObjectName("protocolPage");
    auto* protocolBox = new QGroupBox("Protocol", this);
    auto* protocolLayout = new QVBoxLayout(protocolBox);
    // The button id, the index in radios_ and the ProtocolMode value are one and the same number,
    // which onProtocolChosen relies on when it casts the id back. radios_ has five places, so the
    // name table must not grow beyond that without it.
    for (int m = 0; m < static_cast<int>(kProtocolModeNames.size()); ++m) {
        const auto name = kProtocolModeNames[static_cast<size_t>(m)];
        auto* r = new QRadioButton(QString::fromLatin1(name.data(), static_cast<int>(name.size())),
                                   protocolBox);
        r->setEnabled(false);
        radios_[static_cast<size_t>(m)] = r;
        group_->addButton(r, m);
        protocolLayout->addWidget(r);
    }

    device_->setObjectName("deviceCombo");
    for (const auto& chip : ChipModelTable) {
        device_->addItem(QString::fromLatin1(chip.name.data(), static_cast<int>(chip.name.size())));
    }
    byteNo_->setObjectName("byteNoCombo");
    for (int n = I2CReadByteNoSetting::kMinCount; n <= I2CReadByteNoSetting::kMaxCount; ++n) {
        byteNo_->addItem(QString::number(n));
    }
    sla_->setObjectName("slaField");
    chksum_->setObjectName("chksumField");
    chksum_->setReadOnly(true);
    delay0_->setObjectName("delay0Box");
    debug_->setObjectName("debugBox");
    password_->setObjectName("passwordField");
    password_->setEchoMode(QLineEdit::Password);

    auto* fields = new QFormLayout;
    fields->addRow("Device", device_);
    fields->addRow("I2C Byte No", byteNo_);
    fields->addRow("SLA(Hex)", sla_);
    fields->addRow("Chksum(Hex)", chksum_);
    fields->addRow(delay0_);
    fields->addRow(debug_);
    fields->addRow("password", password_);

    auto* hotKeys = new QGroupBox("Hot Key", this);
    auto* hotLayout = new QVBoxLayout(hotKeys);
    for (const char* label : kHotKeyLabels) {
        hotLayout->addWidget(new QLabel(label, hotKeys));
    }

    auto* changeBox = new QGroupBox("Change password", this);
    auto* changeLayout = new QFormLayout(changeBox);
    changeLevel_->setObjectName("changeLevelCombo");
    changeLevel_->addItems({"user", "admin"});
    for (QLineEdit* e : {changeAdmin_, changeNew_, changeRepeat_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(static_cast<int>(kMaxPasswordLength));
    }
    changeAdmin_->setObjectName("changeAdminField");
    changeNew_->setObjectName("changeNewField");
    changeRepeat_->setObjectName("changeRepeatField");
    changeButton_->setObjectName("changeButton");
    // Push buttons in a dialog are auto-default in Qt, so Enter in one of the fields could
    // otherwise click this one.
    changeButton_->setAutoDefault(false);
    changeStatus_->setObjectName("changeStatus");
    changeLayout->addRow("Level", changeLevel_);
    changeLayout->addRow("Admin password", changeAdmin_);
    changeLayout->addRow("New password", changeNew_);
    changeLayout->addRow("Repeat", changeRepeat_);
    changeLayout->addRow(changeButton_, changeStatus_);

    auto* grid = new QGridLayout(this);
    grid->addWidget(protocolBox, 0, 0);
    grid->addLayout(fields, 0, 1);
    grid->addWidget(hotKeys, 0, 2);
    grid->addWidget(changeBox, 1, 1, 1, 2);
    // Row 2 is empty and takes all spare height, which keeps the boxes at the top when the window
    // grows.
    grid->setRowStretch(2, 1);

    // Must run before the connects below: setting a radio button or a combo box from code emits
    // the same signals as a user's choice, so loading the page would store half-filled controls
    // back over the saved settings.
    open();

    // A switch of protocol emits this twice, once for the button going off and once for the one
    // going on; only the second may set the mode.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) {
            onProtocolChosen(id);
        }
    });
    connect(device_, &QComboBox::currentIndexChanged, this, [this] { storeValSetting(); });
    connect(delay0_, &QCheckBox::clicked, this, [this] { storeValSetting(); });
    connect(debug_, &QCheckBox::clicked, this, [this] { storeValSetting(); });
    // textEdited fires for typing only, not for setText. The decoded address goes to the settings
    // and the model, while the store keeps the text as typed, which is what open() shows again.
    connect(sla_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto s = SlaveAddressSetting::decode(text.toStdString());
        core_.settings.slaveAddress = s.address;
        core_.model.slaveAddress = s.address;
        core_.model.readCaption = readCaption(s.address);
        core_.store.PutSetting(SlaveAddressSetting::kKey, text.toStdString());
        emit slaveAddressChanged(s.address);
    });
    connect(byteNo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Qt reports -1 when no entry is current, which would turn into a count one below
        // kMinCount.
        if (i < 0) {
            return;
        }
        I2CReadByteNoSetting s;
        s.count = i + I2CReadByteNoSetting::kMinCount;
        core_.settings.i2cReadByteCount = static_cast<uint32_t>(s.count);
        core_.model.i2cReadByteCount = s.count;
        core_.store.PutSetting(I2CReadByteNoSetting::kKey, byteNo_->currentText().toStdString());
    });
    connect(password_, &QLineEdit::textEdited, this, [this] {
        // Raising the counter first makes a check that is still running out of date, so its late
        // result cannot bring back the level dropped here.
        ++passwordEdits_;
        // A changed text no longer proves anything: the level goes at once, with no hashing.
        if (core_.settings.accessLevel.load() != kAccessNone) {
            applyAccessLevel(kAccessNone, levelRecords(core_.store));
        }
    });
    // Qt emits this on Enter and on loss of focus, so it can come more than once for one text; the
    // counters in confirmPassword filter the repeats.
    connect(password_, &QLineEdit::editingFinished, this, &CSettingProtocol::confirmPassword);
    connect(changeButton_, &QPushButton::clicked, this, &CSettingProtocol::changePassword);
}

void CSettingProtocol::changePassword() {
    if (!changeButton_->isEnabled()) {
        return; // a change is on its way
    }
    const std::string fresh = changeNew_->text().toStdString();
    // Compared before anything is started: a typing slip costs no key derivation, and the button
    // stays enabled for the next try.
    if (fresh != changeRepeat_->text().toStdString()) {
        changeStatus_->setText("The two new passwords differ.");
        emit passwordChangeEnded(false);
        return;
    }
    // Index 1 is "admin" by the order of addItems in the constructor; reordering that list would
    // change the wrong level's password.
    const int level = changeLevel_->currentIndex() == 1 ? kAccessAdmin : kAccessUser;
    changeButton_->setEnabled(false);
    changeStatus_->setText("Checking...");
    // Three or four key derivations: on a pool thread. The record is stored back here, where
    // the store's other writes happen, and only while the page still exists.
    QThreadPool::globalInstance()->start([self = QPointer<CSettingProtocol>(this), level, fresh,
                                          admin = changeAdmin_->text().toStdString(),
                                          records = levelRecords(core_.store)] {
        auto change =
            std::make_shared<PasswordChange>(preparePasswordChange(level, admin, fresh, records));
        // The pool thread only carries self along and never looks into it. The test and the use
        // both happen in the queued call on the GUI thread, where the page cannot be destroyed
        // between the two.
        QMetaObject::invokeMethod(
            qApp,
            [self, change] {
                if (self) {
                    self->finishPasswordChange(*change);
                }
            },
            Qt::QueuedConnection);
    });
}

void CSettingProtocol::finishPasswordChange(const PasswordChange& change) {
    std::string error;
    const bool ok = commitPasswordChange(core_.store, change, &error);
    const char* name = change.level == kAccessAdmin ? "admin" : "user";
    changeStatus_->setText(ok ? QStringLiteral("The %1 password was changed.").arg(name)
                              : QString::fromStdString(error));
    // Enabled again on failure as well, otherwise one refused change would block the button for
    // the life of the page. The fields are cleared on success only, so a failed try can be
    // corrected.
    changeButton_->setEnabled(true);
    if (ok) {
        for (QLineEdit* e : {changeAdmin_, changeNew_, changeRepeat_}) {
            e->clear();
        }
    }
    emit passwordChangeEnded(ok);
}

void CSettingProtocol::confirmPassword() {
    // checkedEdits_ starts as the largest 64-bit value and passwordEdits_ as 0, so the first call
    // gets through. After three edits a first call sets checkedEdits_ to 3, and a second call
    // without further typing stops here.
    if (checkedEdits_ == passwordEdits_) {
        return; // this text is checked already, or being checked
    }
    checkedEdits_ = passwordEdits_;
    const std::string password = password_->text().toStdString();
    // An untouched empty field leaves the level as it is, so merely passing through it does not
    // lock a level that was unlocked before the page opened.
    if (password.empty()) {
        return;
    }
    // The result comes back through the application object, which outlives this page; the page
    // takes it only if it still exists and the text is still the one checked.
    QThreadPool::globalInstance()->start([self = QPointer<CSettingProtocol>(this),
                                          edits = passwordEdits_, password,
                                          records = levelRecords(core_.store)]() mutable {
        const int level = checkPassword(password, records);
        QMetaObject::invokeMethod(
            qApp,
            [self = std::move(self), edits, level, records = std::move(records)] {
                // If the text was checked at edit 3 and the counter now stands at 4, the result is
                // dropped and no signal is emitted.
                if (self && self->passwordEdits_ == edits) {
                    self->applyAccessLevel(level, records);
                    emit self->accessLevelChecked(level);
                }
            },
            Qt::QueuedConnection);
    });
}

// The records passed in after a check are the ones the password was checked against, not a fresh
// read, so the level and its records belong together even if the store has changed meanwhile.
void CSettingProtocol::applyAccessLevel(int level, const LevelRecords& records) {
    core_.settings.accessLevel = level;
    core_.model.accessLevel = level;
    rememberAccessLevel(core_.store, level, records);
}

void CSettingProtocol::open() {
    const int chip = core_.settings.chipModelIndex.load();
    device_->setCurrentIndex(chip >= 0 && chip < device_->count() ? chip : 0);
    showChecksum();

    int mode = static_cast<int>(core_.link.protocolMode());
    // Any value outside the known ones falls back to 2, which also keeps the index inside radios_:
    // a mode of 7 would otherwise read past its five entries.
    if (mode != 0 && mode != 1 && mode != 3 && mode != 4) {
        mode = 2;
    }
    radios_[static_cast<size_t>(mode)]->setChecked(true);
    // Only modes 0 to 3 can be picked by hand. Entry 4 stays disabled, yet it is shown checked
    // when the link is already in that mode.
    for (int m = 0; m <= 3; ++m) {
        radios_[static_cast<size_t>(m)]->setEnabled(true);
    }

    sla_->setText(QString::fromStdString(
        core_.store.GetSetting(SlaveAddressSetting::kKey, SlaveAddressSetting::kDefault)));
    // Reverses the sum in the byteNo_ handler: entry 0 stands for kMinCount, so the index is the
    // count less kMinCount.
    byteNo_->setCurrentIndex(I2CReadByteNoSetting::load(core_.store).count -
                             I2CReadByteNoSetting::kMinCount);
    delay0_->setChecked(core_.settings.i2cDelay0.load());
    debug_->setChecked(core_.settings.debugMessage.load());
    // Only a credential record of the unlocked level is kept, never the password itself.
    password_->clear();
}

// The link must get the mode before storeValSetting runs, because that method reads the mode back
// from the link and not from the radio buttons.
void CSettingProtocol::onProtocolChosen(int mode) {
    core_.link.setProtocolMode(static_cast<ProtocolMode>(mode));
    core_.model.protocolMode = mode;
    sla_->setEnabled(mode == static_cast<int>(ProtocolMode::Bit10) ||
                     mode == static_cast<int>(ProtocolMode::Bit7));
    storeValSetting();
}

void CSettingProtocol::showChecksum() {
    const ChipModel& chip = chipModelAt(device_->currentIndex());
    // The precision pads with zeros to four hex digits, so 0x2A0 is shown as 02A0. The value comes
    // from the chip table and is not read from a device.
    chksum_->setText(QString::asprintf("%4.4X", chip.codeSize));
}

void CSettingProtocol::storeValSetting() {
    // All four values are saved together, so each handler collects the whole set from the controls
    // and the link, whichever one has changed.
    VALSetting v;
    v.debugMessage = debug_->isChecked();
    v.i2cDelay0 = delay0_->isChecked();
    // currentIndex is -1 when nothing is selected; the first chip is stored then.
    v.chipModelIndex = std::max(0, device_->currentIndex());
    v.protocolMode = static_cast<int>(core_.link.protocolMode());
    core_.settings.debugMessage = v.debugMessage;
    core_.settings.i2cDelay0 = v.i2cDelay0;
    core_.settings.chipModelIndex = v.chipModelIndex;
    core_.model.debugMessage = v.debugMessage;
    core_.model.i2cDelay0 = v.i2cDelay0;
    core_.model.chipModelIndex = v.chipModelIndex;
    showChecksum();
    v.save(core_.store);
}

} // namespace orvix::gui
