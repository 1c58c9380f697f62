/*
 * Turns clicks, the W key and scanned serial numbers into jobs of a HexWriteTool, and shows what
 * the tool reports. A start hands the path field and the trimmed serial number over, and a Write
 * may first ask the production log whether that number has already passed. Reports come back
 * through the View, which queues them to the window's thread; the last one prepares the field for
 * the next unit. Closing during a job takes two passes: the window hides and asks the job to stop,
 * then closes for good when the job reports its end.
 */
#include "gui/flash/HexWriteDlg.h"

#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/app/ToolWindows.h"
#include "gui/production/StationLog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {

constexpr const char* kLabelFont = "HY목각파임B";
constexpr int kLabelPointSize = 13;
constexpr const char* kFilterHex = "hex Files(*.hex);;All Files(*)";
constexpr const char* kFilterHexDm = "hex, DM Files(*.DM *.hex);;All Files(*)";
constexpr const char* kWKeyText = "W Key : Write";
// Compared with the chip's device code in chooseFile, where a match makes the file dialog offer DM
// files too.
constexpr uint32_t kWordDeviceCode = 0x96;

// Pads to six hex digits: 0x00FF00 becomes "#00ff00", where without the padding it would be
// "#ff00" and no longer name the same colour.
QString rgbName(uint32_t rgb) {
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// The connection's own port opening (setting bar's port and bridge type); the rest as the link
// port does it, with the status texts on this window's status line.
class AppIspPort : public LinkIspPort {
public:
    explicit AppIspPort(AppCore& core) : LinkIspPort(core.link, {}, {}), core_(core) {}
    bool OpenBridgePort() override { return core_.connection.OpenBridgePort(); }

private:
    AppCore& core_;
};

} // namespace

// The tool's reports, posted to the window: workers never touch widgets.
class CHexWriteDlg::View : public HexWriteView {
public:
    // Keeps a plain back pointer: the window owns this view, not the other way round.
    explicit View(CHexWriteDlg* dlg) : dlg_(dlg) {}

    void status(const std::string& t) override {
        // The text is captured by value because the call runs later, when the caller's string may
        // be gone. The other text reports do the same.
        post([t](CHexWriteDlg* d) { d->status_->setText(QString::fromStdString(t)); });
    }
    void progress(int p) override {
        post([p](CHexWriteDlg* d) { d->progress_->setValue(p); });
    }
    void barColour(uint32_t rgb) override {
        post([rgb](CHexWriteDlg* d) { d->setBarColour(rgb); });
    }
    void checksumLabel(const std::string& t) override {
        post(
            [t](CHexWriteDlg* d) { d->showLabel(d->checksum_, QString::fromStdString(t), false); });
    }
    void ringConLabel(const std::string& t) override {
        post([t](CHexWriteDlg* d) { d->showLabel(d->ringCon_, QString::fromStdString(t), true); });
    }
    void resultLabel(const std::string& t) override {
        post([t](CHexWriteDlg* d) { d->showLabel(d->result_, QString::fromStdString(t), true); });
    }
    void pathChanged(const std::string& t) override {
        post([t](CHexWriteDlg* d) { d->path_->setText(QString::fromStdString(t)); });
    }
    void bringToFront() override {
        post([](CHexWriteDlg* d) {
            d->raise();
            d->activateWindow();
        });
    }
    // Unlike the reports around it, this one is not posted: it goes straight to the sink on the
    // caller's thread.
    void compileOutput(const std::string& t) override { dlg_->sink_.console(t); }
    void finished(HexWriteJob job, HexWriteResult r) override {
        post([job, r](CHexWriteDlg* d) {
            // Queued behind the reports the worker posted before it, so labels and status are up
            // to date when jobFinished is emitted. The serial field is made ready first, so
            // listeners see the window set for the next unit.
            d->nextUnit();
            emit d->jobFinished(static_cast<int>(job), static_cast<int>(r));
            if (d->closing_) {
                d->close(); // the job has reported its end: the window can go now
            }
        });
    }

private:
    // A queued call waits for the event loop even when made on the window's own thread, so reports
    // are delivered in the order they were posted.
    template <class F> void post(F f) {
        CHexWriteDlg* d = dlg_;
        // Dropped by Qt when the window is gone before the call is delivered.
        QMetaObject::invokeMethod(
            d, [d, f] { f(d); }, Qt::QueuedConnection);
    }
    CHexWriteDlg* dlg_;
};

CHexWriteDlg::CHexWriteDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection,
                           QWidget* parent)
    : QDialog(parent), core_(core), sink_(sink), endConnection_(std::move(endConnection)) {
    setWindowTitle(kTitle);
    // An accepted close deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = std::make_unique<View>(this);
    // The level is read from the core on each call instead of being copied here, so a later change
    // counts. The chip model below is read the same way.
    route_ = std::make_shared<RecordRoute>([&core] { return core.settings.accessLevel.load(); });
    notices_ = std::make_unique<LogNotices>(this, [this] { showPending(); });
    port_ = std::make_unique<AppIspPort>(core);
    // The tool is given the port and the view by reference, so both must exist before it.
    tool_ = std::make_unique<HexWriteTool>(core.link, *port_, sink, *view_,
                                           [&core] { return core.settings.chipModelIndex.load(); });
    tool_->setHooks({[this] {
                         // Calling an empty std::function throws, so a window made without this
                         // callback skips the step.
                         if (endConnection_) {
                             endConnection_();
                         }
                     },
                     [&core] { core.connectToggleRequest = true; }});
    tool_->setRecordSink(RecordRoute::sink(route_));
    fileChooser = [](QWidget* parent, const QString& start, const QString& filter) {
        const QString name = QFileDialog::getOpenFileName(parent, QString(), start, filter);
        // A cancelled dialog yields an empty name, which becomes nullopt so that callers have one
        // test for "nothing chosen".
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    buildControls();

    const HexWriteSetting s = HexWriteSetting::load(core.store);
    tool_->setSetting(s);
    autoRun_->setChecked(s.autoRun);
    verify_->setChecked(s.verify);
    enable_->setChecked(s.compileEnable);
    pause_->setChecked(s.compilePause);
    path_->setText(QString::fromStdString(s.path));
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    // Comes last: the tool has its setting by now, and the controls that show its reports exist.
    tool_->ReloadImage();
}

CHexWriteDlg::~CHexWriteDlg() {
    // Done in the body, while the view, the port and the widgets still exist; the members go only
    // afterwards. After a normal close this does nothing.
    shutdownTool();
}

void CHexWriteDlg::setProductionLog(std::shared_ptr<production::ProductionLog> log) {
    route_->setLog(log);
    notices_->listenTo(std::move(log));
    // Shows the new log's state at once instead of waiting for its next notice. A null log gives
    // an empty text and hides the label.
    showPending();
}

void CHexWriteDlg::showPending() {
    const auto log = route_->log();
    const QString text = log ? QString::fromStdString(log->statusText()) : QString();
    pending_->setText(text);
    pending_->setVisible(!text.isEmpty());
}

void CHexWriteDlg::buildControls() {
    setStyleSheet(QStringLiteral("QDialog, QPushButton, QCheckBox, QGroupBox { background: %1; }")
                      .arg(rgbName(0xC0C0C0)));
    path_ = new QLineEdit(this);
    path_->setStyleSheet(QStringLiteral("color: black; background: white;"));
    open_ = new QPushButton(QStringLiteral("&Open"), this);
    write_ = new QPushButton(QStringLiteral("&Write"), this);
    ringCal_ = new QPushButton(QStringLiteral("&RingCal"), this);
    ringRead_ = new QPushButton(QStringLiteral("R&ingRead"), this);
    stop_ = new QPushButton(QStringLiteral("&Stop"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // Enter still does not press it, because eventFilter takes that key first.
    cancel_->setDefault(true);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    status_ = new QLineEdit(this);
    status_->setReadOnly(true);
    status_->setStyleSheet(QStringLiteral("background: %1;").arg(rgbName(0xC0C0C0)));

    QFont labelFont(QString::fromUtf8(kLabelFont));
    labelFont.setPointSize(kLabelPointSize);
    // Lets Qt pick a sans serif face where the named font is not installed.
    labelFont.setStyleHint(QFont::SansSerif);
    const auto makeLabel = [&] {
        auto* l = new QLabel(this);
        l->setFont(labelFont);
        l->setAutoFillBackground(true);
        l->setMinimumHeight(28);
        return l;
    };
    checksum_ = makeLabel();
    ringCon_ = makeLabel();
    result_ = makeLabel();
    serial_ = new QLineEdit(this);
    serial_->setStyleSheet(QStringLiteral("color: black; background: white;"));
    pending_ = new QLabel(this);
    pending_->setStyleSheet(QStringLiteral("color: #c00000;"));
    pending_->setWordWrap(true);
    pending_->hide();
    showLabel(checksum_, {}, false);
    showLabel(ringCon_, {}, true);
    showLabel(result_, {}, true);

    autoRun_ = new QCheckBox(QStringLiteral("Auto Run"), this);
    verify_ = new QCheckBox(QStringLiteral("Verify"), this);
    auto* compile = new QGroupBox(QStringLiteral("Compile"), this);
    enable_ = new QCheckBox(QStringLiteral("Enable"), compile);
    pause_ = new QCheckBox(QStringLiteral("Pause"), compile);
    auto* compileLayout = new QHBoxLayout(compile);
    compileLayout->addWidget(enable_);
    compileLayout->addWidget(pause_);

    auto* grid = new QGridLayout(this);
    grid->addWidget(path_, 0, 0, 1, 4);
    grid->addWidget(open_, 0, 4);
    grid->addWidget(checksum_, 1, 0, 1, 5);
    grid->addWidget(ringCon_, 2, 0, 1, 5);
    grid->addWidget(new QLabel(QString::fromUtf8(kSerialLabel), this), 3, 0);
    grid->addWidget(serial_, 3, 1, 1, 4);
    grid->addWidget(result_, 4, 0, 1, 5);
    grid->addWidget(pending_, 5, 0, 1, 5);
    grid->addWidget(progress_, 6, 0, 1, 5);
    grid->addWidget(status_, 7, 0, 1, 5);
    grid->addWidget(write_, 8, 0);
    grid->addWidget(ringCal_, 8, 1);
    grid->addWidget(ringRead_, 8, 2);
    grid->addWidget(stop_, 8, 3);
    grid->addWidget(cancel_, 8, 4);
    grid->addWidget(autoRun_, 9, 0);
    grid->addWidget(verify_, 9, 1);
    grid->addWidget(compile, 9, 2, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf8(kWKeyText), this), 9, 4);

    connect(open_, &QPushButton::clicked, this, &CHexWriteDlg::chooseFile);
    connect(write_, &QPushButton::clicked, this, &CHexWriteDlg::requestWrite);
    // RingCal and RingRead pass the serial number on directly; the question about a recorded PASS
    // belongs to requestWrite.
    connect(ringCal_, &QPushButton::clicked, this,
            [this] { startWithSerial(&HexWriteTool::startRingCal, serial_->text().trimmed()); });
    connect(ringRead_, &QPushButton::clicked, this,
            [this] { startWithSerial(&HexWriteTool::startRingRead, serial_->text().trimmed()); });
    connect(stop_, &QPushButton::clicked, this, [this] { tool_->stop(); });
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    for (QCheckBox* box : {autoRun_, verify_, enable_, pause_}) {
        // Uses clicked, not toggled: setChecked in the constructor must not trigger a save while
        // some boxes still hold their initial values.
        connect(box, &QCheckBox::clicked, this, &CHexWriteDlg::saveSetting);
    }
    // W, Enter and Esc are this window's, whichever control has the focus.
    installEventFilter(this);
    // Reaches nested children such as the boxes in the Compile group, but only those that exist
    // now. A control added after this point needs the filter installed by hand. The window itself
    // is not in the list, hence the call above.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
}

bool CHexWriteDlg::showsFail(const QString& text) {
    // The search starts at index 1: "RING FAIL" is found at 5 and counts, while a text that is
    // just "FAIL" gives -1 and does not. An empty text gives -1 too.
    return text.indexOf("FAIL", 1) > 0;
}

void CHexWriteDlg::showLabel(QLabel* label, const QString& text, bool failRule) {
    // Without the rule the text is red whatever it says, as for the checksum; with it, red means a
    // failure and green everything else, an empty text included.
    const bool red = !failRule || showsFail(text);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1; background: black;")
                             .arg(red ? rgbName(0xFF0000) : rgbName(0x00FF00)));
}

void CHexWriteDlg::setBarColour(uint32_t rgb) {
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: %1; }").arg(rgbName(rgb)));
    // Keeps the plain number beside the style sheet, so the colour can be read back without
    // parsing the style text.
    progress_->setProperty("barColour", QVariant::fromValue(rgb));
}

void CHexWriteDlg::saveSetting() {
    // Starts from the tool's current setting, so fields that have no control here keep their
    // values.
    HexWriteSetting s = tool_->setting();
    s.autoRun = autoRun_->isChecked();
    s.verify = verify_->isChecked();
    s.compileEnable = enable_->isChecked();
    s.compilePause = pause_->isChecked();
    s.path = path_->text().toStdString();
    tool_->setSetting(s);
    s.save(core_.store);
}

void CHexWriteDlg::chooseFile() {
    if (tool_->busy()) {
        return; // the worker reads the image
    }
    const bool words = tool_->chip().deviceCode == kWordDeviceCode;
    const QString start = QString::fromStdString(openStartFolder(path_->text().toStdString()));
    // An empty chooser counts as a cancelled dialog.
    const auto chosen =
        fileChooser ? fileChooser(this, start, words ? kFilterHexDm : kFilterHex) : std::nullopt;
    if (!chosen) {
        return;
    }
    path_->setText(*chosen);
    // Needs the new path in the field already, since it reads the field. It also gives the tool
    // the path before ReloadImage below.
    saveSetting();
    status_->setText(QFileInfo(*chosen).fileName());
    tool_->ReloadImage();
}

bool CHexWriteDlg::start(bool (HexWriteTool::*what)()) {
    if (tool_->busy() || lookingUp_) {
        return false;
    }
    // A path typed by hand reaches the tool here, without having gone through saveSetting.
    tool_->setPath(path_->text().toStdString());
    return ((*tool_).*what)();
}

void CHexWriteDlg::startWithSerial(bool (HexWriteTool::*what)(), const QString& serial) {
    // start tests the same, but the check must also come before the lines below: a refused start
    // would otherwise replace the serial number of the job still running.
    if (tool_->busy() || lookingUp_) {
        return;
    }
    runSerial_ = serial;
    route_->setSerial(serial.toStdString());
    start(what);
}

void CHexWriteDlg::requestWrite() {
    if (tool_->busy() || lookingUp_) {
        return;
    }
    // Surrounding blanks a scanner or a hand may add are not part of the unit's number; they
    // would only keep a repeat from being recognised.
    const QString serial = serial_->text().trimmed();
    const auto log = route_->log();
    // With no number or no log there is nothing to look up, so the Write starts at once.
    if (serial.isEmpty() || !log) {
        startWithSerial(&HexWriteTool::startWrite, serial);
        return;
    }
    // Blocks every start until the answer arrives, so a second Enter or W cannot begin another run
    // meanwhile.
    lookingUp_ = true;
    // Set before any run starts, so that nextUnit recognises the number if the operator declines.
    runSerial_ = serial;
    askLog(
        this, [log, s = serial.toStdString()] { return log->hasPass(s); },
        [serial](CHexWriteDlg& d, production::LogAnswer<bool> answer) {
            // Must be cleared before startWithSerial below, which refuses to start while it is
            // set.
            d.lookingUp_ = false;
            if (!answer.ok()) {
                // The station goes on without the database; the record waits like any other.
                d.status_->setText(QString::fromStdString(answer.error));
            } else if (answer.value &&
                       d.sink_.messageBox(
                           QString::fromUtf8(kAskProgramAgain).arg(serial).toStdString(),
                           MessageButtons::YesNo) != MessageAnswer::Yes) {
                // Declined: no job runs, the number is cleared and the field takes the focus for
                // the next scan.
                d.nextUnit();
                return;
            }
            // Uses the number captured at the request, not the field, which may hold the next
            // unit's scan by now. A failed lookup and a confirmed repeat both arrive here.
            d.startWithSerial(&HexWriteTool::startWrite, serial);
        });
}

void CHexWriteDlg::nextUnit() {
    showPending();
    // A unit scanned while the run went on is the next one: only the run's own number goes.
    if (serial_->text().trimmed() == runSerial_) {
        serial_->clear();
    }
    // A window hidden by closeEvent must not claim the focus.
    if (isVisible()) {
        serial_->setFocus(Qt::OtherFocusReason);
    }
}

bool CHexWriteDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and Alt combinations are left to their usual handling, such as Alt+W for the Write
        // button. Shift+W still counts as plain.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A barcode scanner ends the serial number with Enter: with "Auto Run" that starts
            // the unit's Write.
            if (watched == serial_ && autoRun_->isChecked() && !key->isAutoRepeat()) {
                requestWrite();
            }
            return true; // they never close this window
        // Taken here because QDialog would otherwise treat Escape as a reject.
        case Qt::Key_Escape:
            return true;
        case Qt::Key_W:
            // In the path and serial fields W is an ordinary letter and must reach the text.
            if (plain && watched != path_ && watched != serial_) {
                // Repeats of a held W start nothing but are still swallowed.
                if (!key->isAutoRepeat()) {
                    requestWrite();
                }
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CHexWriteDlg::shutdownTool() {
    if (closed_ || !tool_) {
        return;
    }
    // Set before the work, so the destructor's call after a finished close returns early.
    closed_ = true;
    // The worker may be waiting for an answer from this thread: answer it instead of waiting.
    sink_.abandonQuestions(true);
    // Has to sit between abandoning and resuming: questions raised while the tool closes are
    // answered, and the shared sink then works normally again.
    tool_->close();
    sink_.resumeQuestions();
}

void CHexWriteDlg::closeEvent(QCloseEvent* event) {
    // First pass, with a job running. When the job reports its end, the View calls close(), which
    // Qt delivers to a hidden window as well, and the second pass goes on below.
    if (tool_ && tool_->busy() && !closed_) {
        // The job ends at its next step; the window goes when it has reported (never waiting
        // here). Its questions are answered for it meanwhile, and a reply wait it still sits in
        // after a grace period is ended as a disconnect ends it.
        if (!closing_) {
            closing_ = true;
            sink_.abandonQuestions(true);
            tool_->stop();
            // The window is the timer's context, so the call is dropped if the window is gone
            // before the grace period ends.
            QTimer::singleShot(HexWriteTool::kCloseGrace, this, [this] { tool_->endReplyWait(); });
        }
        hide();
        // Refusing the event keeps the window from being deleted while the job still reports to
        // it.
        event->ignore();
        if (QWidget* main = parentWidget()) {
            main->activateWindow();
        }
        return;
    }
    if (closing_) {
        // Balances the abandonQuestions of the first pass before shutdownTool makes its own pair
        // of calls.
        sink_.resumeQuestions();
        closing_ = false;
    }
    shutdownTool();
    if (QWidget* main = parentWidget()) {
        main->activateWindow();
    }
    QDialog::closeEvent(event);
}

// Constructed at program start, which registers the function that builds this window.
static RegisterToolWindow reg{
    ToolKind::HexWrite, [](ToolContext& ctx, QWidget* parent) {
        // The callback keeps the frame's address rather than ctx, so the window does not rely on
        // ctx staying alive.
        CMainFrame* frame = &ctx.frame;
        auto* dlg = new CHexWriteDlg(
            ctx.core, ctx.sink, [frame] { frame->toggleConnection(); }, parent);
        StationLog& station = StationLog::of(ctx);
        dlg->setProductionLog(station.log());
        // The window is the connection's context object, so the connection ends with it. Each
        // change fetches the station's current log anew.
        QObject::connect(&station, &StationLog::logChanged, dlg,
                         [dlg, s = &station] { dlg->setProductionLog(s->log()); });
        return dlg;
    }};

} // namespace orvix::gui
