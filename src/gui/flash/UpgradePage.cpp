/*
 * Runs a firmware upgrade from a settings page. onUpgrade asks for confirmation, picks the image
 * source, starts BridgeUpgrade and opens a modal popup; the upgrade's reports are posted back
 * through View to the status field, bar and popup. onFinished then closes the popup and enables
 * the button again. A static initialiser at the end hands the settings window a factory for the
 * page.
 */
#include "gui/flash/UpgradePage.h"
#include "gui/app/CMainFrame.h"
#include "gui/settings/CToolSetting.h"
#include "gui/widgets/CMessagePopup.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {
// This literal is not ASCII, so it must be converted with fromUtf8; fromLatin1 would garble it.
constexpr const char* kFilterHex = "모든 파일 (*.hex)";
}

class CUpgradePage::View : public BridgeUpgradeView {
public:
    explicit View(CUpgradePage* p) : p_(p) {}
    void status(const std::string& t) override {
        postToWindow(p_, [t](CUpgradePage* p) { p->status_->setText(QString::fromStdString(t)); });
    }
    void progress(int v) override {
        postToWindow(p_, [v](CUpgradePage* p) { p->progress_->setValue(v); });
    }
    void barColour(uint32_t rgb) override {
        postToWindow(p_, [rgb](CUpgradePage* p) { p->setBarColour(rgb); });
    }
    void popupText(const std::string& t) override {
        postToWindow(p_, [t](CUpgradePage* p) {
            // popup_ is a QPointer and turns null once the popup has deleted itself, so text
            // arriving after that is dropped.
            if (p->popup_) {
                p->popup_->messageLabel()->setText(QString::fromStdString(t));
            }
        });
    }
    void popupClosed() override {
        postToWindow(p_, [](CUpgradePage* p) {
            if (p->popup_) {
                p->popup_->finish();
            }
        });
    }
    void finished(bool good) override {
        postToWindow(p_, [good](CUpgradePage* p) { p->onFinished(good); });
    }

private:
    CUpgradePage* p_;
};

// The upgrade takes references to the port and the view, so they are created before it and, by
// declaration order, destroyed after it.
CUpgradePage::CUpgradePage(AppCore& core, UiSink& sink, std::function<void()> endConnection,
                           QWidget* parent)
    : QWidget(parent), upgradeButton_(new QPushButton(QStringLiteral("&Upgrade"), this)),
      internal_(new QRadioButton(QStringLiteral("Internal HEX"))),
      external_(new QRadioButton(QStringLiteral("External HEX"))), status_(new QLineEdit(this)),
      progress_(new QProgressBar(this)) {
    view_ = std::make_unique<View>(this);
    port_ = std::make_unique<ConnectionIspPort>(core);
    upgrade_ = std::make_unique<BridgeUpgrade>(core.link, *port_, sink, *view_, core.workers);
    upgrade_->setEndConnection(std::move(endConnection));
    confirm = [](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, QString(), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    fileChooser = [](QWidget* parent) {
        const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                          QString::fromUtf8(kFilterHex));
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };

    auto* group = new QGroupBox(QStringLiteral("Vorlan7100"), this);
    auto* g = new QVBoxLayout(group);
    // The radio buttons were created without a parent; the layout gives them to the group box. As
    // siblings there they exclude each other.
    g->addWidget(internal_);
    g->addWidget(external_);
    internal_->setChecked(true);
    status_->setReadOnly(true);
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    setBarColour(kBarGreen);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(upgradeButton_);
    layout->addWidget(status_);
    layout->addWidget(progress_);
    layout->addStretch(1);
    connect(upgradeButton_, &QPushButton::clicked, this, &CUpgradePage::onUpgrade);
}

// The upgrade goes first, while the view and port it refers to still exist. The popup was given
// window(), not this page, so it is deleted explicitly; deleting a null pointer does nothing.
CUpgradePage::~CUpgradePage() {
    // The settings window closes while an upgrade runs only with the application: stop it.
    upgrade_.reset();
    delete popup_.data();
}

// Keeps the plain value for barColour() as well, since it could not easily be read back from the
// style sheet.
void CUpgradePage::setBarColour(uint32_t rgb) {
    barColour_ = rgb;
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: %1; }").arg(rgbText(rgb)));
}

void CUpgradePage::onUpgrade() {
    // An unset confirm counts as a No, so nothing is started without an answer.
    if (!confirm || !confirm(this, QString::fromLatin1(kMsgUpgradeAsk))) {
        return;
    }
    if (upgrade_->busy()) {
        return;
    }
    const bool internal = internal_->isChecked();
    std::string path;
    if (!internal) {
        // The file is chosen before the worker starts; a cancel is a failed upgrade.
        const auto chosen = fileChooser ? fileChooser(this) : std::nullopt;
        // A cancelled or unset chooser leaves an empty path, and start is still called with it.
        path = chosen ? chosen->toStdString() : std::string();
    }
    // Disabled before start and enabled again if start refuses. Once it accepts, onFinished does
    // that.
    upgradeButton_->setEnabled(false);
    if (!upgrade_->start(internal ? UpgradeSource::Internal : UpgradeSource::External, path)) {
        upgradeButton_->setEnabled(true);
        return;
    }
    popup_ = new CMessagePopup(QString::fromLatin1(kPopupWait), window());
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    // show returns at once, so reports are handled while the popup blocks input to the
    // application's other windows.
    popup_->setWindowModality(Qt::ApplicationModal);
    popup_->show();
}

// The popup may already be closed by popupClosed; the null test covers that. The button is enabled
// before the signal, so a receiver sees the page ready for another run.
void CUpgradePage::onFinished(bool good) {
    if (popup_) {
        popup_->finish();
    }
    upgradeButton_->setEnabled(true);
    emit upgradeFinished(good);
}

namespace {
// The page of the tool settings window, which knows only the application core: the rest comes
// from the main window the settings window belongs to.
const bool kRegistered = [] {
    // Runs during static initialisation; kRegistered exists just to trigger the assignment.
    CToolSetting::upgradePageFactory() = [](AppCore& core, QWidget* parent) -> QWidget* {
        CMainFrame* frame = nullptr;
        // Walks up the parents and stops at the first CMainFrame. If there is none, frame stays
        // null and the silent sink is used.
        for (QWidget* w = parent; w != nullptr && frame == nullptr; w = w->parentWidget()) {
            frame = qobject_cast<CMainFrame*>(w);
        }
        // Static because the upgrade goes on using the sink after this function has returned.
        static NullSink noSink;
        UiSink& sink = frame ? static_cast<UiSink&>(frame->sink()) : noSink;
        return new CUpgradePage(
            core, sink, [&core] { core.endConnectionForTool(); }, parent);
    };
    return true;
}();
} // namespace

} // namespace orvix::gui
