/*
 * Feeds two charts with the same samples and lets the user tune, clear, capture, export and replay
 * them. AddSample appends to the shared chart data and asks the throttle for a frame; flushSamples
 * then applies the settings and redraws, so drawing does not have to keep pace with the samples.
 * An edit of the settings row is validated, applied at once and stored. Export and replay each
 * work on a thread of their own and return through queued calls to finishExport and finishReplay,
 * where flags and widgets are updated. A generation number lets results of an abandoned replay be
 * ignored.
 */
#include "gui/graph/GraphPanel.h"

#include "core/base/WorkerGuard.h"
#include "core/graph/Bmp.h"
#include "core/graph/DatedPath.h"
#include "core/graph/XlsFormat.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"
#include "gui/app/FrameThrottle.h"
#include "gui/graph/GraphAddDialog.h"
#include "gui/graph/MLineChartCtrl.h"
#include "gui/widgets/CEditList.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace orvix::gui {

namespace {

constexpr int kButtonSize = 20;
constexpr int kSliderWidth = 80;
constexpr int kListWidth = 483;
constexpr int kListHeight = 33;
constexpr int kProgressHeight = 7;
const QColor kProgressColour(0, 200, 200);

enum class Picture { Clear, Save, Capture, Open };

// The four button pictures, drawn at run time.
QIcon buttonIcon(Picture which) {
    // The shapes below are given in pixels of this 16 by 16 picture, which leaves a small margin
    // inside the 20 pixel button.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    switch (which) {
    case Picture::Clear: // an eraser
        p.setBrush(QColor(230, 90, 90));
        p.drawPolygon(QPolygonF({{2, 10}, {8, 3}, {14, 8}, {8, 14}}));
        break;
    case Picture::Save: // a sheet with rows
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 14);
        // Four rows, at y = 4, 7, 10 and 13, within the sheet that reaches from 1 to 15.
        for (int y = 4; y < 14; y += 3) {
            p.drawLine(5, y, 11, y);
        }
        break;
    case Picture::Capture: // a camera
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(1, 4, 14, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 9), 3, 3);
        break;
    case Picture::Open: // a folder
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(1, 4, 14, 10);
        p.drawRect(1, 2, 6, 2);
        break;
    }
    return QIcon(pm);
}

QToolButton* makeButton(QWidget* parent, Picture picture, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setIcon(buttonIcon(picture));
    b->setToolTip(tip);
    // In milliseconds, so the tip stays up for 20 seconds.
    b->setToolTipDuration(20000);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setAutoRaise(false);
    return b;
}

} // namespace

// The dialogs are plain function members, so a caller can replace them or leave them unset. The
// panel tests a member before calling it and treats an unset chooser like a cancelled one; an
// empty string is how a chooser reports a cancel.
GraphPanelDialogs GraphPanelDialogs::standard() {
    GraphPanelDialogs d;
    d.chooseFolder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent,
                                                 QString::fromUtf8(GraphPanel::kFolderCaption));
    };
    d.chooseRecording = [](QWidget* parent) {
        QFileDialog dlg(parent);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QStringLiteral("rec"));
        dlg.setNameFilter(QString::fromUtf8(GraphPanel::kRecFilter));
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first()
                   : QString();
    };
    d.offerExported = [](QWidget* parent, const QString& exported) {
        QFileDialog dlg(parent);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QStringLiteral("xls"));
        dlg.setNameFilter(QString::fromUtf8(GraphPanel::kAllFilter));
        // Preselects the file just written; the user may still pick another, and the path returned
        // is the one that gets opened.
        dlg.selectFile(exported);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                   ? dlg.selectedFiles().first()
                   : QString();
    };
    d.openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return d;
}

// The settings are decoded first because the charts and the row are both filled from them. Signals
// are connected after the row is filled and the slider set, so building the panel does not set off
// the handlers. ClearGraphs and ApplySettings come last, as they need the charts and the progress
// bar.
GraphPanel::GraphPanel(GraphPanelHost& host, SettingsStore& store, QWidget* parent)
    : QWidget(parent), host_(host), store_(store) {
    setObjectName(QStringLiteral("graphPanel"));
    setFocusPolicy(Qt::StrongFocus);
    // 1. Stored settings.
    settings_ = graph::decodeGraphSettingVal(
        store_.GetSetting(graph::kGraphSettingKey, graph::kGraphSettingDefault));

    // 2. The top row: settings list, split slider, Clear, Save, Capture, Open.
    list_ = new CEditList(this);
    list_->setFixedRows(true);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 100);
    slider_->setValue(50);
    slider_->setFixedWidth(kSliderWidth);
    clear_ = makeButton(this, Picture::Clear, QString::fromUtf8(kClearTip));
    save_ = makeButton(this, Picture::Save, QString::fromUtf8(kSaveTip));
    capture_ = makeButton(this, Picture::Capture, QString::fromUtf8(kCaptureTip));
    open_ = makeButton(this, Picture::Open, QString::fromUtf8(kOpenCaption));
    open_->setText(QString::fromUtf8(kOpenCaption));
    // Lifts the fixed width set by makeButton so that the button can grow for its loading caption;
    // the height stays at 20.
    open_->setMinimumSize(kButtonSize, kButtonSize);
    open_->setMaximumSize(QWIDGETSIZE_MAX, kButtonSize);
    open_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(1, 1, 1, 0);
    top->setSpacing(5);
    top->addWidget(list_);
    top->addWidget(slider_);
    top->addWidget(clear_);
    top->addWidget(save_);
    top->addWidget(capture_);
    top->addWidget(open_);
    top->addStretch(1);

    // 3. The charts.
    chartArea_ = new QWidget(this);
    chartArea_->setObjectName(QStringLiteral("graphChartArea"));
    for (int g = 0; g < 2; ++g) {
        charts_[g] = new MLineChartCtrl(chartArea_);
        // The panel holds its own share of the data, so samples can be added without going through
        // the chart widget. The export and replay threads copy this pointer, which keeps the data
        // alive while they work.
        data_[g] = charts_[g]->sharedData();
        charts_[g]->setLiveQuery([this] { return host_.isLivePolling(); });
        auto& d = charts_[g]->data();
        d.dotsOnly = settings_.dot == 1 ? 1 : 0;
        // Raised to at least 1 before the cast: a dot size of -1 would otherwise turn into
        // 4294967295.
        d.dotSize = static_cast<uint32_t>(std::max(settings_.dotSize, 1));
        graph::applyGraphSettings(settings_, d);
        charts_[g]->installEventFilter(this);
    }
    chartArea_->installEventFilter(this);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kProgressHeight);
    QPalette pal = progress_->palette();
    pal.setColor(QPalette::Highlight, kProgressColour);
    progress_->setPalette(pal);
    // Some widget styles paint the bar without asking the palette for its highlight, so the style
    // sheet names the same colour again.
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar{border:1px solid #a0a0a0;background:white;}"
                       "QProgressBar::chunk{background-color:rgb(0,200,200);}"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 0, 10, 3);
    outer->setSpacing(4);
    outer->addLayout(top);
    outer->addWidget(chartArea_, 1);
    outer->addWidget(progress_);

    // 4. The settings row.
    buildRow();
    fillRow();

    // Key events go first to the child that has the focus. The filter gives the panel's keys a
    // chance there, whichever of these widgets was clicked last.
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(slider_),
                       static_cast<QWidget*>(clear_), static_cast<QWidget*>(save_),
                       static_cast<QWidget*>(capture_), static_cast<QWidget*>(open_),
                       static_cast<QWidget*>(progress_)}) {
        w->installEventFilter(this);
    }
    connect(list_, &CEditList::endLabelEdit, this, [this](int, int, const QString&, bool hasText) {
        if (hasText && !filling_) {
            validateAndApply();
        }
    });
    connect(slider_, &QSlider::valueChanged, this, [this] { layoutCharts(); });
    connect(clear_, &QToolButton::clicked, this, [this] { ClearGraphs(); });
    connect(save_, &QToolButton::clicked, this, [this] { Export(); });
    connect(capture_, &QToolButton::clicked, this, [this] { Capture(); });
    connect(open_, &QToolButton::clicked, this, [this] { Replay(); });

    // Every second display frame: with 32 channels in both charts a draw pass costs a few ms
    // per chart, and half the display rate still shows every sample as a smooth curve while
    // keeping the window well within its CPU budget at 100 polls a second.
    throttle_ = new FrameThrottle([this] { flushSamples(); }, this, 2);

    // 5.
    ClearGraphs();
    ApplySettings();
}

// Both threads use the panel and its host, so they are joined before any member is destroyed. A
// replay is asked to stop first; an export takes no stop token, so this waits until its file is
// done. Calls they have already queued are dropped, because Qt removes the events posted to an
// object that is destroyed.
GraphPanel::~GraphPanel() {
    if (replayThread_.joinable()) {
        replayThread_.request_stop();
        replayThread_.join();
    }
    if (exportThread_.joinable()) {
        exportThread_.join();
    }
}

void GraphPanel::buildRow() {
    list_->setFixedWidth(kListWidth);
    list_->setRowHeight(kListHeight - 16);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    constexpr int kWidth = 58;
    for (int c = 0; c < static_cast<int>(graph::kGraphColumnNames.size()); ++c) {
        const bool last = c == graph::kColDotSize;
        // Columns are 58 pixels wide except the dot size column, which takes the rest less 4: at
        // index 7 that is 483 - 406 - 4 = 73.
        list_->addColumn(QString::fromLatin1(graph::kGraphColumnNames[static_cast<std::size_t>(c)]),
                         last ? kListWidth - kWidth * c - 4 : kWidth,
                         last ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->SetColumnKind(
        [](int column) { return column == graph::kColDot ? EditListRules::kChoice : 1; });
    list_->choiceLists()[graph::kColDot] = {QString::fromLatin1(graph::kDotFalse),
                                            QString::fromLatin1(graph::kDotTrue)};
    // The list has this single row; fillRow writes it and validateAndApply reads it, both as row
    // 0.
    list_->insertRowText(0, QString::fromStdString(strFormat(kRowLabelFormat, 0)));
    // Exactly the header and the one row.
    list_->setFixedHeight(list_->horizontalHeader()->sizeHint().height() + list_->rowHeight(0) +
                          2 * list_->frameWidth());
}

void GraphPanel::fillRow() {
    // Marks the writes below as the panel's own. Should one of them raise endLabelEdit, the
    // handler sees the flag and does not validate a half-filled row.
    filling_ = true;
    const auto cells = graph::graphSettingsCells(settings_);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        list_->setCellText(0, c, QString::fromStdString(cells[static_cast<std::size_t>(c)]));
    }
    filling_ = false;
}

// Takes the whole row, since the validator works on all eight cells together with the settings in
// force. Its result replaces settings_ before the charts are touched, so the charts, the redraw
// and the store all work from the same values.
void GraphPanel::validateAndApply() {
    std::array<std::string, 8> cells;
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        cells[static_cast<std::size_t>(c)] = list_->cellText(0, c).toStdString();
    }
    settings_ = graph::validateGraphSettingsRow(settings_, cells);
    for (auto* chart : charts_) {
        auto& d = chart->data();
        // A gap of 0 or less becomes 1 before the cast to unsigned.
        d.yGap = static_cast<uint32_t>(std::max(settings_.yGap, 1));
        d.dotsOnly = settings_.dot == 1 ? 1 : 0;
        d.dotSize = static_cast<uint32_t>(std::max(settings_.dotSize, 1));
    }
    ApplySettings();
    store_.PutSetting(graph::kGraphSettingKey, graph::encodeGraphSettingVal(settings_));
}

// QProgressBar ignores a value outside its range and would go on showing the old one, so a count
// beyond the limit is cut to 1000 and shows as full.
void GraphPanel::setProgress(int permille) {
    progress_->setValue(std::clamp(permille, 0, 1000));
}

// Runs for each flushed frame as well as after an edit. Channel visibility and colours are asked
// of the host every time, so a change there shows at the next call without a signal of its own.
void GraphPanel::ApplySettings() {
    // During a replay the bar shows how much of the recording has been read, and the sample count
    // must not overwrite that.
    if (!replayOpen_) {
        setProgress(graph::progressPermille(data_[0]->GetCount(), settings_.limit));
    }
    const graph::ChannelColors colors = host_.channelColors();
    for (int g = 0; g < 2; ++g) {
        auto& d = charts_[g]->data();
        for (int n = 0; n < graph::kChannels; ++n) {
            d.visible[static_cast<std::size_t>(n)] = host_.graphChannel(g, n) ? 1 : 0;
        }
        graph::applyGraphSettings(settings_, d);
        charts_[g]->setChannelColors(colors);
        charts_[g]->redraw();
    }
    // This runs frame after frame, so the threshold window is given its colours, and the redraw
    // that comes with them, just when they differ.
    if (addDialog_ && addDialog_->chart()->channelColors() != colors) {
        addDialog_->setChannelColors(colors);
    }
}

void GraphPanel::ClearGraphs() {
    for (auto* chart : charts_) {
        chart->data().RequestClear();
    }
    progress_->setRange(0, 1000);
    setProgress(0);
    // While polling is live the next sample brings a redraw. With no samples coming, the cleared
    // charts have to be redrawn here.
    if (!host_.isLivePolling()) {
        for (auto* chart : charts_) {
            chart->redraw();
        }
    }
}

// Touches no widget: samples go into the shared data, the other shared members are reached under
// their mutexes, and drawing is left to the throttle. Anything added here should keep to that.
void GraphPanel::AddSample(const graph::GraphValues& values) {
    data_[0]->AddItem(values.data());
    data_[1]->AddItem(values.data());
    {
        // Kept as the starting values of a later replay, which copies them under the same mutex.
        std::lock_guard lock(valuesMutex_);
        lastValues_ = values;
    }
    {
        // The lock covers AddItem and not just the test of the pointer. Once detachGraphAdd has
        // returned, no sample is still on its way into the threshold window's data, and Exit can
        // go on to free it.
        std::lock_guard lock(addMutex_);
        if (addTarget_) {
            addTarget_->AddItem(values.data());
        }
    }
    throttle_->request();
}

// Draws whatever has arrived since the previous call, so one call can stand for several samples.
void GraphPanel::flushSamples() {
    ApplySettings();
    // Attached means shown, minimised included.
    if (addDialog_) {
        addDialog_->Refresh();
    }
}

// The window is recorded twice. addDialog_ serves the code that updates widgets and takes no lock;
// addTarget_ is the chart data AddSample writes to, and is changed under addMutex_.
void GraphPanel::attachGraphAdd(GraphAddDialog* dialog) {
    addDialog_ = dialog;
    std::lock_guard lock(addMutex_);
    addTarget_ = dialog->chart()->sharedData();
}

void GraphPanel::detachGraphAdd(GraphAddDialog* dialog) {
    // A window that is not the attached one cannot cut off another's feed. This also makes repeats
    // harmless: Exit detaches, and the hide it causes detaches again.
    if (addDialog_ != dialog) {
        return;
    }
    addDialog_ = nullptr;
    std::lock_guard lock(addMutex_);
    addTarget_.reset();
}

// ---- Layout ----

void GraphPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCharts();
}

// The slider's share is held between 5 and 95 percent so that neither chart disappears: at slider
// 0 a height of 400 splits into 20 and 380. The lower chart gets the remainder rather than its own
// rounded share, so no pixel row is lost: 301 at slider 50 gives 150 and 151.
void GraphPanel::layoutCharts() {
    const float r = std::clamp(static_cast<float>(slider_->value()) / 100.0f, 0.05f, 0.95f);
    const int w = chartArea_->width();
    const int h = chartArea_->height();
    const int split = static_cast<int>(static_cast<float>(h) * r);
    const QRect g1(0, 0, w, split);
    const QRect g2(0, split, w, h - split);
    // The slider, the panel's resize and the chart area's resize all lead here, so the same
    // geometry can come up more than once; a chart that already fits is left alone.
    if (charts_[0]->geometry() != g1) {
        charts_[0]->setGeometry(g1);
    }
    if (charts_[1]->geometry() != g2) {
        charts_[1]->setGeometry(g2);
    }
}

// ---- Keys ----

bool GraphPanel::handleKey(int key) {
    switch (key) {
    case Qt::Key_Q:
        ClearGraphs();
        return true;
    case Qt::Key_Escape:
        // Consumed without an action, so that Escape does not travel on to a parent window that
        // would act on it.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_G:
    case Qt::Key_H:
    case Qt::Key_I:
    case Qt::Key_R:
    case Qt::Key_S:
        // The keypad's Enter is passed on as Return, so the host has one code to handle for both.
        host_.hotKey(key == Qt::Key_Enter ? Qt::Key_Return : key);
        return true;
    default:
        return false;
    }
}

void GraphPanel::keyPressEvent(QKeyEvent* event) {
    // Combinations with Ctrl, Alt or Meta are left to others, such as menu shortcuts. Shift and
    // the keypad flag are not in the mask, so Shift+S counts as S and the keypad's Enter still
    // works.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
        !handleKey(event->key())) {
        QWidget::keyPressEvent(event);
    }
}

bool GraphPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            handleKey(k->key())) {
            return true;
        }
    } else if (event->type() == QEvent::Resize && watched == chartArea_) {
        // The chart area is sized by the layout and can change while the panel keeps its size, so
        // its own resize has to redo the split too. The event then goes on as usual.
        layoutCharts();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Capture ----

void GraphPanel::Capture() {
    // Chart positions are relative to the chart area, while grab expects panel coordinates, hence
    // the shift by the area's position.
    const QRect area =
        charts_[0]->geometry().united(charts_[1]->geometry()).translated(chartArea_->pos());
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    // Taken before the folder dialog opens, so the dialog is never in the picture.
    const QImage image = grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = dialogs.chooseFolder ? dialogs.chooseFolder(this) : QString();
    if (folder.isEmpty()) {
        return;
    }
    graph::DatedFile f = graph::datedOutputFile(folder.toStdString(), "bmp", graph::localNow());
    std::string error;
    bool ok = graph::makeDatedFolder(f, &error);
    if (ok) {
        // The row stride is passed in pixels, not bytes. RGB32 has four bytes to a pixel, so a
        // line of 1200 bytes gives 300.
        ok = graph::writeBmp32(f.file, image.width(), image.height(),
                               reinterpret_cast<const uint32_t*>(image.constBits()),
                               static_cast<int>(image.bytesPerLine() / 4), &error);
    }
    // The path is read from f after makeDatedFolder, which may have changed it. A failure is
    // reported here as well, with its text, whereas a cancelled folder choice ends without a
    // signal.
    emit captureFinished(QString::fromStdString(f.file.string()), ok,
                         QString::fromStdString(error));
}

// ---- Export ----

void GraphPanel::Export() {
    // One export at a time. The flag is set here and cleared in finishExport, which is queued back
    // to the panel's thread, so it needs no lock.
    if (exportBusy_) {
        return;
    }
    const QString folder = dialogs.chooseFolder ? dialogs.chooseFolder(this) : QString();
    if (folder.isEmpty()) {
        return;
    }
    graph::DatedFile f = graph::datedOutputFile(folder.toStdString(), "xls", graph::localNow());
    std::string error;
    const bool made = graph::makeDatedFolder(f, &error);
    // After the folder is made: a taken dated name moves the file into "-2", "-3", ...
    const QString path = QString::fromStdString(f.file.string());
    if (!made) {
        emit exportFinished(path, false, QString::fromStdString(error));
        return;
    }
    // A finished thread stays joinable until it is joined. Queuing finishExport was its last step
    // and that call has cleared the busy flag, so the wait is short.
    if (exportThread_.joinable()) {
        exportThread_.join();
    }
    exportBusy_ = true;
    // The worker gets its own copies of the data pointer and the paths. Using the panel from it
    // relies on the destructor joining this thread.
    exportThread_ = std::jthread([this, data = data_[0], file = f.file, path] {
        // Remembers whether this export paused the polling; if not, it must not resume it either.
        const bool paused = host_.pausePolling();
        std::string err;
        bool ok = false;
        // An exception that leaves a thread's function ends the program, so it is caught and
        // turned into a message. That also lets the code below run after a failure, so that
        // polling does not stay paused.
        if (const std::string failure = runCaught([&] {
                const std::vector<graph::Sample> samples = data->Snapshot();
                ok = graph::writeSamplesXls(file, samples, &err);
            });
            !failure.empty()) {
            ok = false;
            err = "export failed: " + failure;
        }
        if (paused) {
            host_.resumePolling();
        }
        // finishExport opens dialogs, which must happen on the panel's thread. The values are
        // copied into the call because the worker may have ended by the time it runs.
        QMetaObject::invokeMethod(
            this, [this, path, ok, e = QString::fromStdString(err)] { finishExport(path, ok, e); },
            Qt::QueuedConnection);
    });
}

void GraphPanel::finishExport(const QString& path, bool ok, const QString& error) {
    // Cleared before the signal and the dialog, so a new export can be started while the user is
    // still being asked about this one.
    exportBusy_ = false;
    emit exportFinished(path, ok, error);
    // Only a file that was written is offered for opening.
    if (!ok || !dialogs.offerExported) {
        return;
    }
    const QString chosen = dialogs.offerExported(this, path);
    if (!chosen.isEmpty() && dialogs.openFile) {
        dialogs.openFile(chosen);
    }
}

// ---- Replay ----

QString GraphPanel::openCaption() const {
    return open_->text();
}

void GraphPanel::setOpenCaption(const char* caption) {
    const QString text = QString::fromUtf8(caption);
    open_->setText(text);
    open_->setToolTip(text);
    // The caption shows beside the picture while a file loads.
    open_->setToolButtonStyle(text == QLatin1String(kLoadingCaption) ? Qt::ToolButtonTextBesideIcon
                                                                     : Qt::ToolButtonIconOnly);
}

void GraphPanel::setOpenButtonVisible(bool visible) {
    open_->setVisible(visible);
}

// Ends a running load and undoes what Replay had set up for it. The thread is joined before the
// number is raised, so it can queue nothing more, and calls already waiting carry an old number:
// if load 5 was running, the counter becomes 6 and its calls are ignored. The join cannot deadlock
// on those calls, because the worker queues them without waiting for an answer.
void GraphPanel::abandonReplay() {
    if (replayThread_.joinable()) {
        replayThread_.request_stop();
        replayThread_.join();
    }
    ++replayGeneration_;
    if (replayOpen_) {
        replayOpen_ = false;
        for (auto* chart : charts_) {
            chart->data().holdTrim = false;
        }
    }
    setOpenCaption(kOpenCaption);
}

void GraphPanel::Replay() {
    // Live and recorded samples would end up mixed in the same charts.
    if (host_.isLivePolling()) {
        return;
    }
    // Must come before the clear, since a load still running could add samples to the emptied
    // charts. The charts are cleared before a file is chosen, so they stay empty if the choice is
    // cancelled.
    abandonReplay();
    ClearGraphs();
    const QString path = dialogs.chooseRecording ? dialogs.chooseRecording(this) : QString();
    if (path.isEmpty()) {
        return;
    }
    setOpenCaption(kLoadingCaption);
    progress_->setRange(0, 1000);
    setProgress(0);
    // Set before the worker starts, so that ApplySettings leaves the progress bar to the load from
    // its first report on.
    replayOpen_ = true;
    // Nothing loaded is trimmed before the limit can follow the loaded count.
    for (auto* chart : charts_) {
        chart->data().holdTrim = true;
    }
    graph::GraphValues values;
    {
        std::lock_guard lock(valuesMutex_);
        values = lastValues_;
    }
    // Each load gets a number of its own, and its queued calls carry it.
    const uint64_t generation = ++replayGeneration_;
    // The lambda is mutable because the replay works on the thread's own copy of the values, which
    // finishReplay puts back as the last ones.
    replayThread_ = std::jthread([this, generation, values, file = path.toStdString(),
                                  d0 = data_[0], d1 = data_[1]](std::stop_token stop) mutable {
        graph::ReplayOutcome outcome;
        const std::string failure = runCaught([&] {
            outcome = graph::replayRecFile(
                file, values,
                [&](const graph::Sample& s) {
                    d0->AddItem(s);
                    d1->AddItem(s);
                },
                [this, generation](int permille) {
                    // The number is compared when the queued call runs, on the thread that also
                    // changes the counter, so no lock is needed and a late report from an
                    // abandoned load cannot move the bar.
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, permille] {
                            if (generation == replayGeneration_) {
                                setProgress(permille);
                            }
                        },
                        Qt::QueuedConnection);
                },
                stop);
        });
        if (!failure.empty()) {
            outcome.error = "replay of " + file + " failed: " + failure;
        }
        // Sent after a failure or a stop as well, so a load that was not abandoned has its caption
        // and trimming restored. Qt delivers queued calls to one object in the order they were
        // posted, so this arrives after the last progress report.
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome, values] { finishReplay(generation, outcome, values); },
            Qt::QueuedConnection);
    });
}

void GraphPanel::finishReplay(uint64_t generation, const graph::ReplayOutcome& outcome,
                              const graph::GraphValues& values) {
    if (generation != replayGeneration_) {
        return; // abandoned
    }
    // Queuing this call was the worker's last step, so the wait is short.
    if (replayThread_.joinable()) {
        replayThread_.join();
    }
    {
        std::lock_guard lock(valuesMutex_);
        lastValues_ = values;
    }
    // Nothing loaded is trimmed: the limit rises to the loaded count (counted while the charts
    // still hold everything), and the last sample shown follows so that the whole file is on
    // screen.
    const uint32_t count = data_[0]->GetCount();
    // With a limit of 1000, a file of 2500 samples raises it to 2500 and one of 400 leaves it
    // alone. A negative limit counts as 0, as the cast would otherwise make it larger than nearly
    // any count. The cell is updated too, because the next edit reads the whole row back and would
    // bring the old limit with it.
    if (count > static_cast<uint32_t>(std::max(settings_.limit, 0))) {
        settings_.limit = static_cast<int32_t>(count);
        list_->setCellText(0, graph::kColLimit, QString::number(count));
    }
    if (count > static_cast<uint32_t>(std::max(settings_.xMax, 0))) {
        settings_.xMax = static_cast<int32_t>(count);
        list_->setCellText(0, graph::kColXmax, QString::number(count));
    }
    // Cleared ahead of ApplySettings, which then sets the bar from the sample count again.
    replayOpen_ = false;
    ApplySettings();
    // Trimming is released after ApplySettings has given the charts the raised limit; in the other
    // order a trim could still go by the old one.
    for (auto* chart : charts_) {
        chart->data().holdTrim = false;
    }
    setOpenCaption(kOpenCaption);
    // Sent last, when the caption, the trimming and the flag are back to normal and a listener
    // could start the next replay.
    emit replayFinished(outcome.samples);
}

} // namespace orvix::gui
