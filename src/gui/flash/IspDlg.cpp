/*
 * Builds the ISP window and its sub-write dialog around an IspFunctionFlow. Button clicks become
 * calls on the flow, and the flow's reports come back through View, which posts them to the window
 * to fill the row list, progress bar and status field. The list doubles as the data store: writes
 * and Save read their rows back from its cells. flow_->busy() gates write, open, save and close,
 * and a close during a job is put off until onFinished. At the end a factory is registered that
 * creates the window and keeps its production log current.
 */
#include "gui/flash/IspDlg.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/app/ToolWindows.h"
#include "gui/production/StationLog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {

constexpr const char* kFilterRows = "hex, DM Files(*.DM *.hex);;All Files(*)";
// These are 0xRRGGBB values, so PASS text is blue and FAIL text is red.
constexpr uint32_t kOddRow = 0xDCDCDC;
constexpr uint32_t kPassText = 0x0000FF;
constexpr uint32_t kFailText = 0xFF0000;
constexpr uint32_t kGrey = 0xC0C0C0;
// Pixel widths by column. The 0 means no fixed width: buildControls skips it and stretches that
// column, Data, over the space left.
constexpr int kColumnWidths[5] = {50, 50, 50, 0, 60};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Being nested, this class can reach the dialog's private widgets. The overrides copy their
// arguments into the posted lambda, so the call does not depend on the caller's storage when it
// runs.
class CIspDlg::View : public IspFunctionView {
public:
    explicit View(CIspDlg* d) : d_(d) {}
    void status(const std::string& t) override {
        postToWindow(d_, [t](CIspDlg* d) { d->status_->setText(text(t)); });
    }
    void progress(int p) override {
        postToWindow(d_, [p](CIspDlg* d) { d->progress_->setValue(p); });
    }
    void rowsCleared() override {
        postToWindow(d_, [](CIspDlg* d) { d->list_->setRowCount(0); });
    }
    void rowAdded(const HexRecordRow& r) override {
        postToWindow(d_, [r](CIspDlg* d) { d->appendRow(r); });
    }
    void rangeEndShown(uint32_t end) override {
        // Shown like a typed value, so "ISPSetting" keeps it too.
        postToWindow(d_, [end](CIspDlg* d) {
            // The setText fires textChanged, which is connected to saveRange. Four digits is a
            // minimum width, not a limit: 0x1FF shows as "01FF", while 0x12345 keeps its five
            // digits.
            d->end_->setText(QStringLiteral("%1").arg(end, 4, 16, QLatin1Char('0')).toUpper());
        });
    }
    void finished(IspJob job, bool good) override {
        postToWindow(d_, [job, good](CIspDlg* d) { d->onFinished(job, good); });
    }

private:
    CIspDlg* d_;
};

// The order matters here. The flow takes references to the port and the view, so both are built
// first; being declared before flow_, they also outlive it. The controls must exist before the
// stored range is put into them.
CIspDlg::CIspDlg(AppCore& core, GuiSink& sink, std::function<void()> endConnection, QWidget* parent)
    : QDialog(parent), core_(core), sink_(sink) {
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = std::make_unique<View>(this);
    port_ = std::make_unique<ConnectionIspPort>(core);
    // The chip model is handed over as a function, so the flow reads the current setting whenever
    // it calls it, not the value at construction.
    flow_ =
        std::make_unique<IspFunctionFlow>(core.link, *port_, sink, *view_, core.workers,
                                          [&core] { return core.settings.chipModelIndex.load(); });
    flow_->setEndConnection(std::move(endConnection));
    // The route is shared with the sink given to the flow, so a log or serial set on route_ later
    // applies without rebuilding the flow.
    route_ = std::make_shared<RecordRoute>([&core] { return core.settings.accessLevel.load(); });
    flow_->setRecordSink(RecordRoute::sink(route_));
    // Qt returns an empty name when the dialog is cancelled; that becomes nullopt, which onOpen
    // takes as nothing to do.
    fileChooser = [](QWidget* parent, const QString& filter) {
        const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    folderChooser = [](QWidget* parent, const QString&) {
        const QString name = QFileDialog::getExistingDirectory(parent, "Select Folder Name");
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    buildControls();
    // A missing setting falls back to kIspSettingDefault, so both fields start filled.
    const IspRange r = parseIspSetting(core.store.GetSetting(kIspSettingKey, kIspSettingDefault));
    start_->setText(QStringLiteral("%1").arg(r.start, 4, 16, QLatin1Char('0')));
    end_->setText(QStringLiteral("%1").arg(r.end, 4, 16, QLatin1Char('0')));
    // Connected only after the fields are filled, so loading the stored range does not write it
    // straight back.
    connect(start_, &QLineEdit::textChanged, this, &CIspDlg::saveRange);
    connect(end_, &QLineEdit::textChanged, this, &CIspDlg::saveRange);
    // Nothing is selected yet, so this starts the window with Write, Address and Data disabled.
    mirrorSelection();
}

// Abandoning questions has to come before the flow is destroyed, because a worker waiting for an
// answer could not end. The sink belongs to the caller and outlives this window, so it is set back
// to taking questions afterwards.
CIspDlg::~CIspDlg() {
    // Only reached once the worker has ended (see closeEvent) or when the window is torn down
    // with the application: then any question it waits on is answered for it.
    sink_.abandonQuestions(true);
    flow_.reset();
    sink_.resumeQuestions();
}

void CIspDlg::setProductionLog(std::shared_ptr<production::ProductionLog> log) {
    route_->setLog(std::move(log));
}

// Creates the widgets, lays them out, then wires them. The event filter goes on last, since it
// reaches just the widgets that exist at that moment.
void CIspDlg::buildControls() {
    setStyleSheet(
        QStringLiteral("QDialog, QPushButton, QGroupBox { background: %1; }").arg(rgbText(kGrey)));
    list_ = new QTableWidget(0, 5, this);
    QStringList titles;
    for (const char* t : kRowColumnTitles) {
        titles << t;
    }
    list_->setHorizontalHeaderLabels(titles);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    for (int c = 0; c < 5; ++c) {
        if (kColumnWidths[c] > 0) {
            list_->setColumnWidth(c, kColumnWidths[c]);
        }
    }
    list_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &CIspDlg::mirrorSelection);
    connect(list_, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // rowAt gives -1 for a click below the last row, and then no menu appears.
        const int row = list_->rowAt(pos.y());
        if (row < 0) {
            return;
        }
        QMenu menu(this);
        QAction* w = menu.addAction(QStringLiteral("Write"));
        // exec runs its own event loop, so the list can change while the menu is open;
        // openSubWrite checks the row number again for that reason. A dismissed menu returns null,
        // which never equals w.
        if (menu.exec(list_->viewport()->mapToGlobal(pos)) == w) {
            openSubWrite(row);
        }
    });

    const auto edit = [this](bool readOnly, const char* colours) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        e->setStyleSheet(QString::fromLatin1(colours));
        return e;
    };
    start_ = edit(false, "color: black; background: white;");
    end_ = edit(false, "color: black; background: white;");
    length_ = edit(true, "");
    address_ = edit(false, "color: blue; background: white;");
    type_ = edit(true, "");
    data_ = edit(false, "color: blue; background: white;");
    status_ = edit(true, "");
    read_ = new QPushButton(QStringLiteral("&Read"), this);
    allRead_ = new QPushButton(QStringLiteral("&All Read"), this);
    conRead_ = new QPushButton(QStringLiteral("&CON Read"), this);
    serial_ = edit(false, "color: black; background: white;");
    serial_->setPlaceholderText(QStringLiteral("Serial"));
    write_ = new QPushButton(QStringLiteral("&Write"), this);
    open_ = new QPushButton(QStringLiteral("&Open"), this);
    save_ = new QPushButton(QStringLiteral("&Save"), this);
    stop_ = new QPushButton(QStringLiteral("S&top"), this);
    auto* exit = new QPushButton(QStringLiteral("&Exit"), this);
    progress_ = new QProgressBar(this);
    // The flow's progress values go to the bar unscaled, so they are counted in kProgressRange
    // steps.
    progress_->setRange(0, kProgressRange);
    progress_->setValue(0);
    progress_->setTextVisible(false);

    auto* flashRead = new QGroupBox(QStringLiteral("Flash Read"), this);
    auto* fr = new QHBoxLayout(flashRead);
    fr->addWidget(start_);
    fr->addWidget(new QLabel(QStringLiteral("~"), flashRead));
    fr->addWidget(end_);
    fr->addWidget(read_);
    auto* infoRead = new QGroupBox(QStringLiteral("Information Read"), this);
    auto* ir = new QHBoxLayout(infoRead);
    ir->addWidget(allRead_);
    ir->addWidget(serial_);
    ir->addWidget(conRead_);
    auto* writeBox = new QGroupBox(QStringLiteral("Write"), this);
    auto* wg = new QGridLayout(writeBox);
    wg->addWidget(new QLabel(QStringLiteral("Length"), writeBox), 0, 0);
    wg->addWidget(length_, 0, 1);
    wg->addWidget(new QLabel(QStringLiteral("Address"), writeBox), 0, 2);
    wg->addWidget(address_, 0, 3);
    wg->addWidget(new QLabel(QStringLiteral("Type"), writeBox), 0, 4);
    wg->addWidget(type_, 0, 5);
    wg->addWidget(new QLabel(QStringLiteral("Data"), writeBox), 1, 0);
    wg->addWidget(data_, 1, 1, 1, 5);
    wg->addWidget(write_, 1, 6);
    auto* fileBox = new QGroupBox(QStringLiteral("File"), this);
    auto* fb = new QHBoxLayout(fileBox);
    fb->addWidget(open_);
    fb->addWidget(save_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(flashRead);
    top->addWidget(infoRead);
    top->addWidget(fileBox);
    layout->addLayout(top);
    layout->addWidget(writeBox);
    layout->addWidget(progress_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(stop_);
    bottom->addWidget(exit);
    layout->addLayout(bottom);

    connect(read_, &QPushButton::clicked, this, [this] { flow_->startRead(range()); });
    connect(allRead_, &QPushButton::clicked, this, [this] { flow_->startAllRead(); });
    connect(conRead_, &QPushButton::clicked, this, [this] {
        // The serial is taken over only while idle, so a click during a job leaves the one already
        // set for that job's record in place.
        if (!flow_->busy()) {
            route_->setSerial(serial_->text().trimmed().toStdString());
        }
        flow_->startConRead();
    });
    connect(write_, &QPushButton::clicked, this, &CIspDlg::onWrite);
    connect(open_, &QPushButton::clicked, this, &CIspDlg::onOpen);
    connect(save_, &QPushButton::clicked, this, &CIspDlg::onSave);
    connect(stop_, &QPushButton::clicked, this, [this] { flow_->stop(); });
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    // Enter and Esc are this window's, whichever control has the focus.
    installEventFilter(this);
    // findChildren searches recursively, so controls inside the group boxes are included. A widget
    // added after this loop needs its own installEventFilter call, or Enter and Esc pressed in it
    // bypass the window's handling.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
}

// Reads the fields afresh on each call, so a job gets the range as it stands at the click.
IspRange CIspDlg::range() const {
    return {hexFieldValue(start_->text().toStdString()), hexFieldValue(end_->text().toStdString())};
}

// Runs on every text change, so half-typed values are stored too, as are changes made by
// rangeEndShown.
void CIspDlg::saveRange() {
    core_.store.PutSetting(kIspSettingKey, formatIspSetting(range()));
}

// The row count before the insert is the new row's index. Odd indexes get the grey background: the
// first row (0) is white, the second (1) grey.
void CIspDlg::appendRow(const HexRecordRow& r) {
    const int row = list_->rowCount();
    list_->insertRow(row);
    const std::string* cols[5] = {&r.length, &r.addr, &r.type, &r.data, &r.checsum};
    const QColor back(row % 2 == 1 ? QColor::fromRgb(kOddRow) : QColor(Qt::white));
    // The colour follows the checksum column's text: exactly "FAIL" or "PASS" marks a judged row,
    // and other text, such as a real checksum, stays black.
    const QColor fore = r.checsum == "FAIL"   ? QColor::fromRgb(kFailText)
                        : r.checsum == "PASS" ? QColor::fromRgb(kPassText)
                                              : QColor(Qt::black);
    for (int c = 0; c < 5; ++c) {
        auto* item = new QTableWidgetItem(text(*cols[c]));
        item->setBackground(back);
        item->setForeground(fore);
        list_->setItem(row, c, item);
    }
    // Keeps the newest row in view while a job adds rows. The item exists by now because the loop
    // above has set column 0.
    list_->scrollToItem(list_->item(row, 0));
}

// Rebuilds the records from the cells in the column order appendRow wrote them. A cell without an
// item becomes an empty string.
std::vector<HexRecordRow> CIspDlg::rows() const {
    std::vector<HexRecordRow> out;
    for (int r = 0; r < list_->rowCount(); ++r) {
        const auto cell = [&](int c) {
            const QTableWidgetItem* i = list_->item(r, c);
            return i ? i->text().toStdString() : std::string();
        };
        out.push_back({cell(0), cell(1), cell(2), cell(3), cell(4)});
    }
    return out;
}

// Copies the selected row into the write fields and decides whether it may be written. With no
// selection the row is -1, the type reads as empty and writing is disabled.
void CIspDlg::mirrorSelection() {
    const auto selected = list_->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    const auto cell = [&](int c) {
        const QTableWidgetItem* i = row >= 0 ? list_->item(row, c) : nullptr;
        return i ? i->text() : QString();
    };
    const QString type = cell(2);
    // Data records ("00") and information rows ("IN") can be written; other types cannot.
    const bool writable = type == "00" || type == "IN";
    write_->setEnabled(writable);
    address_->setEnabled(writable);
    data_->setEnabled(writable);
    // For a row that cannot be written the fields are disabled but keep their earlier text.
    if (writable) {
        type_->setText(type);
        length_->setText(cell(0));
        address_->setText(cell(1));
        data_->setText(cell(3));
    }
}

// Builds the request from the edit fields, not from the selected row, so edits to Address and Data
// count. The full row list goes along with them.
void CIspDlg::onWrite() {
    if (flow_->busy()) {
        return;
    }
    const IspWriteRequest w =
        writeRequestFor(type_->text().toStdString(), length_->text().toStdString(),
                        address_->text().toStdString(), data_->text().toStdString(), rows());
    flow_->startWrite(w, range());
}

void CIspDlg::openSubWrite(int row) {
    if (row < 0 || row >= list_->rowCount()) {
        return;
    }
    // The dialog copies the rows, so its request refers to the list as it was at this moment, even
    // if the list changes later.
    auto* sub = new CIspSubWriteDlg(rows(), row, this);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    connect(sub, &CIspSubWriteDlg::writeRequested, this, [this, sub] {
        // A click during a running job is ignored. Once a write starts, the address fields are
        // greyed out, and the dialog stays open.
        if (!flow_->busy()) {
            sub->address1()->setEnabled(false);
            sub->address2()->setEnabled(false);
            flow_->startWrite(sub->request(), range());
        }
    });
    // open returns at once, unlike exec; the dialog frees itself on closing through
    // WA_DeleteOnClose.
    sub->open();
}

void CIspDlg::onOpen() {
    if (flow_->busy() || !fileChooser) {
        return;
    }
    if (const auto path = fileChooser(this, QString::fromLatin1(kFilterRows))) {
        flow_->openRows(path->toStdString());
    }
}

void CIspDlg::onSave() {
    if (flow_->busy() || !folderChooser) {
        return;
    }
    if (const auto folder = folderChooser(this, {})) {
        const auto saved = SaveRowsAsHex(rows(), folder->toStdString());
        // Shows the path that was saved; an empty result clears the status field.
        status_->setText(saved.empty() ? QString() : text(saved.string()));
    }
}

// Runs on the window's thread. The signal goes out before the deletion is scheduled, and
// deleteLater leaves the window alive until control is back in the event loop.
void CIspDlg::onFinished(IspJob job, bool good) {
    emit jobFinished(static_cast<int>(job), good);
    if (closing_) {
        // The worker has reported its end; its thread is returning. The window goes now.
        deleteLater();
    }
}

// A key taken as a window key returns true here, so the focused control never sees it.
bool CIspDlg::eventFilter(QObject* watched, QEvent* event) {
    return takeFlashWindowKey(this, event) || QDialog::eventFilter(watched, event);
}

void CIspDlg::closeEvent(QCloseEvent* event) {
    if (flow_->busy()) {
        // The worker ends at its next row; the window goes when it has (never waiting here).
        closing_ = true;
        // Ignoring the event keeps WA_DeleteOnClose from deleting the window under a running
        // worker. It is hidden at once instead, and onFinished deletes it because closing_ is set.
        flow_->stop();
        hide();
        event->ignore();
        return;
    }
    if (QWidget* main = parentWidget()) {
        main->activateWindow();
    }
    QDialog::closeEvent(event);
}

// Shows the clicked row, or a pair of rows when its type is "IN". For other types the second
// address and data fields stay empty and disabled.
CIspSubWriteDlg::CIspSubWriteDlg(const std::vector<HexRecordRow>& rows, int clicked,
                                 QWidget* parent)
    : QDialog(parent), rows_(rows), clicked_(clicked), address1_(new QLineEdit(this)),
      address2_(new QLineEdit(this)), data1_(new QLineEdit(this)), data2_(new QLineEdit(this)),
      write_(new QPushButton(QStringLiteral("Write"), this)) {
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(true);
    address1_->setReadOnly(true);
    address2_->setReadOnly(true);
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Address"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Data"), this), 0, 1);
    grid->addWidget(address1_, 1, 0);
    grid->addWidget(data1_, 1, 1);
    grid->addWidget(address2_, 2, 0);
    grid->addWidget(data2_, 2, 1);
    grid->addWidget(write_, 3, 0);
    grid->addWidget(exit, 3, 1);
    // An index past the end gives an empty row, so a missing partner shows blank fields.
    const auto at = [this](size_t i) { return i < rows_.size() ? rows_[i] : HexRecordRow{}; };
    const HexRecordRow row = at(static_cast<size_t>(clicked));
    address1_->setText(text(row.addr));
    data1_->setText(text(row.data));
    if (row.type == "IN") {
        // The information area's two groups: the clicked row and its partner.
        const size_t other = static_cast<size_t>(clicked) + 1 < rows_.size() &&
                                     at(static_cast<size_t>(clicked) + 1).type == "IN"
                                 ? static_cast<size_t>(clicked) + 1
                                 : static_cast<size_t>(clicked > 0 ? clicked - 1 : 0);
        const size_t first = std::min(static_cast<size_t>(clicked), other);
        // clicked_ moves to the first row of the pair, so request() matches data1 to that row and
        // data2 to the following one.
        clicked_ = static_cast<int>(first);
        address1_->setText(text(at(first).addr));
        data1_->setText(text(at(first).data));
        address2_->setText(text(at(first + 1).addr));
        data2_->setText(text(at(first + 1).data));
    } else {
        address2_->setEnabled(false);
        data2_->setEnabled(false);
    }
    write_->setEnabled(row.type == "IN" || row.type == "00");
    connect(write_, &QPushButton::clicked, this, &CIspSubWriteDlg::writeRequested);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

IspWriteRequest CIspSubWriteDlg::request() const {
    return subWriteRequestFor(rows_, static_cast<size_t>(clicked_), data1_->text().toStdString(),
                              data2_->text().toStdString());
}

// The static object registers the factory during static initialisation, before any window is asked
// for.
static RegisterToolWindow reg{
    ToolKind::Isp, [](ToolContext& ctx, QWidget* parent) {
        // The closure keeps this pointer instead of ctx, so it needs the core to outlive the
        // window, but not the context object.
        AppCore* core = &ctx.core;
        auto* dlg = new CIspDlg(
            ctx.core, ctx.sink, [core] { core->endConnectionForTool(); }, parent);
        StationLog& station = StationLog::of(ctx);
        dlg->setProductionLog(station.log());
        // With dlg as context object, Qt drops the connection when the window is deleted, so the
        // lambda cannot run on a dead dialog.
        QObject::connect(&station, &StationLog::logChanged, dlg,
                         [dlg, s = &station] { dlg->setProductionLog(s->log()); });
        return dlg;
    }};

} // namespace orvix::gui
