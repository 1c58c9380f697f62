/*
 * Hosts the protocol page and two pages made by registered factories in one modeless tab window,
 * and registers that window with the tool windows. The factories are asked while the window is
 * being built, so one set later shows up only at the next opening. An event filter on the
 * application catches Enter for the whole window and hands it to the protocol page when it came
 * from the password field.
 */
#include "gui/settings/CToolSetting.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/ToolWindows.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/settings/CSettingProtocol.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {
const RegisterToolWindow kRegistration{
    ToolKind::ToolSetting, [](ToolContext& ctx, QWidget* parent) -> QWidget* {
        auto* w = new CToolSetting(ctx.core, parent);
        QObject::connect(w->protocolPage(), &CSettingProtocol::slaveAddressChanged,
                         ctx.frame.settingBar(), &CSettingDialogBar::setReadCaption);
        // Closing gives the keyboard back to the main window.
        QObject::connect(w, &QDialog::finished, &ctx.frame, [frame = &ctx.frame] {
            // Activation comes first, since a widget in an inactive window does not get the
            // keyboard focus at once.
            frame->activateWindow();
            frame->setFocus(Qt::OtherFocusReason);
        });
        return w;
    }};
} // namespace

// The static is built at the first call, so a factory can be set from another file's static
// initializer whatever the order of initialization.
CToolSetting::PageFactory& CToolSetting::testPageFactory() {
    static PageFactory f;
    return f;
}

CToolSetting::PageFactory& CToolSetting::upgradePageFactory() {
    static PageFactory f;
    return f;
}

CToolSetting::CToolSetting(AppCore& core, QWidget* parent)
    : QDialog(parent), tabs_(new QTabWidget(this)), protocol_(new CSettingProtocol(core, this)),
      ok_(new QPushButton("Ok", this)) {
    setObjectName("toolSetting");
    setWindowTitle(kTitle);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    tabs_->addTab(protocol_, "Protocol ");
    // An empty std::function throws when called, hence the test before each call.
    QWidget* test = testPageFactory() ? testPageFactory()(core, this) : new QWidget(this);
    QWidget* upgrade = upgradePageFactory() ? upgradePageFactory()(core, this) : new QWidget(this);
    tabs_->addTab(test, "Test ");
    tabs_->addTab(upgrade, "Upgrade ");
    tabs_->setCurrentIndex(0);

    ok_->setAutoDefault(false);
    ok_->setDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::close);

    // Set on the application because a filter on the dialog itself would not see keys sent to its
    // child controls. Qt drops the filter when this object is destroyed.
    qApp->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok_);
    layout->addLayout(row);
}

bool CToolSetting::eventFilter(QObject* watched, QEvent* event) {
    // The application filter sees the events of non-widget objects too, such as QWindow, so the
    // type is tested before the cast. The window comparison lets Enter work normally in other
    // windows.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The line edit never sees this key, so its editingFinished does not fire for Enter
            // and the check has to be started here.
            if (watched == protocol_->passwordField()) {
                protocol_->confirmPassword();
            }
            return true; // neither closes the window nor clicks a button
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvix::gui
