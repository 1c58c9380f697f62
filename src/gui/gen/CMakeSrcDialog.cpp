/*
 * Shows a small modeless dialog that turns a typed slave address and an optional HEX file into a
 * project folder on disk. The constructor wires the widgets, installs real Qt dialogs behind the
 * replaceable choosers and loads the stored address. A click on the make button then runs
 * makeSource, which passes the address, the folder and the file to the writer in core and reports
 * the outcome by message and signal.
 */
#include "gui/gen/CMakeSrcDialog.h"

#include "core/app/AppCore.h"
#include "core/gen/ConfigOgm.h"
#include "gui/app/ToolWindows.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include <ctime>

namespace orvix::gui {

CMakeSrcDialog::CMakeSrcDialog(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), slave_(new QLineEdit(this)),
      make_(new QPushButton("Make Source", this)), exit_(new QPushButton("Exit", this)) {
    setWindowTitle(kTitle);
    setModal(false);

    auto* group = new QGroupBox("OGM(ZQ5.2)", this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel("SlaveAddress", group));
    row->addWidget(slave_);
    slave_->setMaxLength(2);
    slave_->setFixedWidth(40);
    // Typed letters show in upper case, as the address is written into the project.
    connect(slave_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        // setText moves the cursor to the end, so its position is put back: "a" typed before "5"
        // leaves the cursor at 1, not at 2. setText does not emit textEdited, so this slot does
        // not call itself.
        if (upper != text) {
            const int cursor = slave_->cursorPosition();
            slave_->setText(upper);
            slave_->setCursorPosition(cursor);
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(make_);
    buttons->addWidget(exit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Push buttons in a QDialog are auto-default, so Enter in the address field would otherwise
    // start a run.
    for (QPushButton* b : {make_, exit_}) {
        b->setAutoDefault(false);
    }

    connect(make_, &QPushButton::clicked, this, &CMakeSrcDialog::makeSource);
    // Exit only hides the dialog; the object and the text in its field live on.
    connect(exit_, &QPushButton::clicked, this, &QWidget::hide);

    folderChooser = [](QWidget* parent, const QString& title) {
        const QString name = QFileDialog::getExistingDirectory(parent, title);
        // Qt returns an empty string on Cancel; it becomes nullopt, which is what makeSource
        // tests.
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    fileChooser = [](QWidget* parent, const QString& filter, const QString& suffix) {
        QFileDialog dlg(parent, QString(), QString(), filter);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(suffix);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
            return std::optional<QString>();
        }
        return std::optional<QString>(dlg.selectedFiles().front());
    };
    showMessage = [this](const QString& text) { QMessageBox::warning(this, kTitle, text); };

    slave_->setText(QString::fromStdString(gen::loadOgmSlaveText(core_.store)));
}

void CMakeSrcDialog::makeSource() {
    // The address is kept whatever follows, as typed.
    const std::string slave = slave_->text().toStdString();
    gen::storeOgmSlaveText(core_.store, slave);
    // Checked after the address is stored but before a chooser opens, so a refused user still
    // keeps the address and is not asked for paths.
    if (core_.settings.accessLevel.load() < gen::kOgmAccessLevel) {
        showMessage(gen::kPasswordError);
        return;
    }
    // An unset chooser counts as Cancel, here and for the HEX file below.
    const auto folder = folderChooser ? folderChooser(this, kFolderTitle) : std::nullopt;
    if (!folder) {
        return;
    }
    // Asked for before the project is written: the writer makes the whole folder in one run.
    // Without a HEX file the project is written without hex.c.
    std::optional<std::filesystem::path> hexFile;
    if (const auto hex = fileChooser ? fileChooser(this, kHexFilter, "hex") : std::nullopt) {
        hexFile = hex->toStdString();
    }
    const gen::OgmWriteResult r =
        gen::writeOgmProject(folder->toStdString(), slave, hexFile, std::time(nullptr), resources);
    if (!r.ok) {
        showMessage(QString::fromStdString(r.error));
    }
    // Tested apart from r.ok: a failed run that still names a folder gives both the message and
    // the signal.
    if (!r.folder.empty()) {
        emit projectWritten(QString::fromStdString(r.folder.string()));
    }
}

static RegisterToolWindow reg{ToolKind::Ogm, [](ToolContext& ctx, QWidget* parent) {
                                  return new CMakeSrcDialog(ctx.core, parent);
                              }};

} // namespace orvix::gui
