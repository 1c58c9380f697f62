/*
 * Offers conversions of recording and HEX files from a modal dialog. start asks for an input file,
 * works out the output path and runs the conversion on a detached thread, whose progress and
 * outcome are posted back through relay_. finish then unlocks the dialog, reports an error if
 * there was one and offers a result file to open. converting_ is the shared lock: while it is set,
 * new starts, Esc and closing are refused.
 */
#include "gui/gen/CFileFuntions.h"
#include "core/base/WorkerGuard.h"

#include "core/graph/DatedPath.h"
#include "gui/app/ToolWindows.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include <thread>

namespace orvix::gui {

namespace {

struct ButtonSpec {
    gen::Conversion kind;
    const char* caption;
};
// The position in this table is also the index into buttons_, which the constructor and button()
// rely on.
constexpr ButtonSpec kButtons[] = {
    {gen::Conversion::XlsInt, "Exel(Int)"},    {gen::Conversion::XlsByte, "Exel(Byte)"},
    {gen::Conversion::Asm, "Asm(BootLoader)"}, {gen::Conversion::Asc, "ASCII"},
    {gen::Conversion::C, "HEX(OGM)"},
};

// Decides both the group a button is placed in and whether start asks for a rec or a hex file.
bool readsRecording(gen::Conversion kind) {
    return kind == gen::Conversion::XlsInt || kind == gen::Conversion::XlsByte;
}

// A cancelled dialog gives nullopt. A non-empty preset is preselected, which is how offerResult
// suggests the file just written.
std::optional<QString> chooseExisting(QWidget* parent, const QString& preset, const QString& filter,
                                      const QString& suffix) {
    QFileDialog dlg(parent);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setNameFilter(filter);
    dlg.setDefaultSuffix(suffix);
    if (!preset.isEmpty()) {
        dlg.selectFile(preset);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dlg.selectedFiles().front();
}

} // namespace

CFileFuntions::CFileFuntions(QWidget* parent)
    : QDialog(parent), exit_(new QPushButton("Exit", this)), progress_(new QProgressBar(this)),
      relay_(this) {
    setWindowTitle(kTitle);
    setModal(true);
    auto* rec = new QGroupBox("REC to", this);
    auto* hex = new QGroupBox("HEX to", this);
    auto* recRow = new QHBoxLayout(rec);
    auto* hexRow = new QHBoxLayout(hex);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSpec& b = kButtons[i];
        buttons_[i] = new QPushButton(b.caption, this);
        // Push buttons in a QDialog are auto-default, so Enter could otherwise start a conversion;
        // Enter is meant for Exit.
        buttons_[i]->setAutoDefault(false);
        (readsRecording(b.kind) ? recRow : hexRow)->addWidget(buttons_[i]);
        connect(buttons_[i], &QPushButton::clicked, this, [this, kind = b.kind] { start(kind); });
    }
    // The converter reports in thousandths, so its values fit the bar unscaled: 250 is a quarter
    // done.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    exit_->setDefault(true);
    connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(rec);
    groups->addWidget(hex);
    layout->addLayout(groups);
    layout->addWidget(progress_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(exit_);
    layout->addLayout(bottom);

    inputChooser = chooseExisting;
    resultChooser = chooseExisting;
    openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    showError = [this](const QString& text) { QMessageBox::warning(this, kTitle, text); };
}

// The relay is cut first, so a worker still running can no longer reach this object through its
// posted calls.
CFileFuntions::~CFileFuntions() {
    // The worker ends at its next block; nothing here waits for it.
    relay_.cut();
    stop_.request_stop();
}

QPushButton* CFileFuntions::button(gen::Conversion kind) const {
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (kButtons[i].kind == kind) {
            return buttons_[i];
        }
    }
    return nullptr;
}

void CFileFuntions::start(gen::Conversion kind) {
    if (converting_) {
        return;
    }
    const bool rec = readsRecording(kind);
    const std::optional<QString> in =
        inputChooser
            ? inputChooser(this, QString(), rec ? kRecFilter : kHexFilter, rec ? "rec" : "hex")
            : std::nullopt;
    if (!in || in->isEmpty()) {
        // A cancelled choice still signals a failed conversion and still offers the result dialog,
        // without a preselected file.
        emit conversionFinished(false, QString());
        offerResult(QString());
        return;
    }
    const std::filesystem::path input = in->toStdString();
    const std::filesystem::path output = gen::conversionOutputPath(input, kind, graph::localNow());
    converting_ = true;
    // Disables the whole dialog, Exit included, until finish enables it again.
    setEnabled(false);
    progress_->setValue(0);
    // A stop source cannot be reset once stop was requested, so each run gets a new one.
    stop_ = std::stop_source();
    // Posted calls run on this window's thread and are dropped once it is gone; the thread is
    // never joined, so neither a new conversion nor closing the dialog waits for it.
    std::thread([this, relay = relay_.handle(), input, output, kind, stop = stop_.get_token()] {
        gen::ConversionOutcome r;
        // An exception leaving a std::thread function would end the program, so it is turned into
        // text here; empty text means nothing was thrown.
        const std::string failure = runCaught([&] {
            r = gen::convertFile(
                input, output, kind,
                [this, &relay](int permille) {
                    // The worker touches the window only inside posted calls, because this may be
                    // gone while the thread still runs.
                    relay.post([this, permille] { progress_->setValue(permille); });
                },
                stop);
        });
        if (!failure.empty()) {
            // Clears whatever the outcome held before the failure, so finish sees just the error.
            r = {};
            r.error = "Conversion of " + input.string() + " failed: " + failure;
        }
        relay.post([this, r, out = QString::fromStdString(output.string())] { finish(r, out); });
    }).detach();
}

// Unlocks first, so the error box, the signal's receivers and the result dialog find the window
// usable. A stopped run shows no error.
void CFileFuntions::finish(const gen::ConversionOutcome& outcome, const QString& output) {
    converting_ = false;
    setEnabled(true);
    if (!outcome.ok && !outcome.stopped) {
        showError(QString::fromStdString(outcome.error));
    }
    emit conversionFinished(outcome.ok, output);
    offerResult(output);
}

// Called after success, failure and cancel alike. The user may pick a file other than the
// suggested one; cancelling opens nothing.
void CFileFuntions::offerResult(const QString& output) {
    const std::optional<QString> chosen =
        resultChooser ? resultChooser(this, output, kResultFilter, "xls") : std::nullopt;
    if (chosen && !chosen->isEmpty() && openFile) {
        openFile(*chosen);
    }
}

// Swallows Esc during a conversion; other keys go on to QDialog.
void CFileFuntions::keyPressEvent(QKeyEvent* event) {
    if (converting_ && (event->key() == Qt::Key_Escape)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFileFuntions::closeEvent(QCloseEvent* event) {
    if (converting_) {
        event->ignore(); // the dialog closes when its conversion has ended
        return;
    }
    QDialog::closeEvent(event);
}

// Guards the ways out that go through reject. Exit uses accept instead and is held back by the
// dialog being disabled.
void CFileFuntions::reject() {
    if (!converting_) {
        QDialog::reject();
    }
}

// Registers the dialog during static initialisation; it needs nothing from the tool context.
static RegisterToolWindow reg{
    ToolKind::FileEditor, [](ToolContext&, QWidget* parent) { return new CFileFuntions(parent); }};

} // namespace orvix::gui
