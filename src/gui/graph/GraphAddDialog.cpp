/*
 * Keeps its own chart of the samples and borrows the panel's first chart for its starting data,
 * colours and live state. Construction loads the stored settings and those samples; showing the
 * window attaches it to the panel, which from then on appends live samples to this chart's data
 * and calls Refresh. An edit of the row passes through validateAndSave into the settings, the
 * chart and the store. Exit detaches before it empties the chart, and the next show loads the
 * samples again, so one window object can be closed and reopened.
 */
#include "gui/graph/GraphAddDialog.h"

#include "core/settings/SettingsStore.h"
#include "gui/graph/GraphPanel.h"
#include "gui/graph/MLineChartCtrl.h"
#include "gui/widgets/CEditList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {
constexpr int kListWidth = 602;
constexpr int kRowHeight = 37;
constexpr int kButtonWidth = 55;
constexpr int kProgressHeight = 7;
} // namespace

GraphAddDialog::GraphAddDialog(GraphPanel& panel, SettingsStore& store, QWidget* parent)
    : QDialog(parent), panel_(panel), store_(store) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setModal(false);
    // 1-2. Settings and chart.
    settings_ = graph::decodeGraphAddSetting(
        store_.GetSetting(graph::kGraphAddSettingKey, graph::kGraphAddSettingDefault));
    chart_ = new MLineChartCtrl(this);
    // The lambda refers to the panel object itself, not to the constructor's parameter, so it
    // stays valid after construction for as long as the panel lives.
    chart_->setLiveQuery([&panel] { return panel.chart(0)->isLive(); });
    loadChart();

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kProgressHeight);

    list_ = new CEditList(this);
    list_->setFixedRows(true);
    list_->setFixedSize(kListWidth, kRowHeight);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 37 - 20 = 17 pixels for the row; the other 20 of the fixed list height are left to the
    // header and the frame.
    list_->setRowHeight(kRowHeight - 20);
    constexpr int kWidth = 58;
    for (int c = 0; c < static_cast<int>(graph::kGraphAddColumnNames.size()); ++c) {
        const bool last = c == graph::kAddThreshold;
        // The threshold column takes what the 58 pixel columns before it leave, less 4: at index 9
        // that is 602 - 522 - 4 = 76.
        list_->addColumn(
            QString::fromLatin1(graph::kGraphAddColumnNames[static_cast<std::size_t>(c)]),
            last ? kListWidth - kWidth * c - 4 : kWidth, last ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->SetColumnKind([](int column) {
        return column == graph::kAddRelCnt || column == graph::kAddBaseCnt ? EditListRules::kChoice
                                                                           : 1;
    });
    QStringList channels;
    for (int n = 0; n < graph::kChannels; ++n) {
        channels << QString::number(n);
    }
    list_->choiceLists()[graph::kAddRelCnt] = channels;
    list_->choiceLists()[graph::kAddBaseCnt] = channels;
    list_->insertRowText(0, QString());
    const auto cells = graph::graphAddCells(settings_);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        list_->setCellText(0, c, QString::fromStdString(cells[static_cast<std::size_t>(c)]));
    }
    connect(list_, &CEditList::endLabelEdit, this, [this](int, int, const QString&, bool hasText) {
        if (hasText) {
            validateAndSave();
        }
    });

    clear_ = new QPushButton(QString::fromLatin1(kClearText), this);
    exit_ = new QPushButton(QString::fromLatin1(kExitText), this);
    for (auto* b : {clear_, exit_}) {
        b->setFixedSize(kButtonWidth, kRowHeight);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press Clear or Exit.
        b->setAutoDefault(false);
    }
    connect(clear_, &QPushButton::clicked, this, [this] { Clear(); });
    for (QWidget* w : {static_cast<QWidget*>(chart_), static_cast<QWidget*>(list_),
                       static_cast<QWidget*>(clear_), static_cast<QWidget*>(exit_)}) {
        w->installEventFilter(this);
    }
    connect(exit_, &QPushButton::clicked, this, [this] { Exit(); });

    // 4. Layout.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2);
    bottom->addWidget(list_);
    bottom->addWidget(clear_);
    bottom->addWidget(exit_);
    bottom->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(5, 5, 10, 5);
    outer->setSpacing(5);
    outer->addWidget(chart_, 1);
    outer->addWidget(progress_);
    outer->addLayout(bottom);
    resize(740, 480);

    Refresh();
    // Until this point validateAndSave sets up the chart but returns before it stores or redraws
    // anything.
    opening_ = false;
}

// Leaves the panel without a pointer to a dead window. After Exit or a hide the window is already
// detached, and the call then does nothing.
GraphAddDialog::~GraphAddDialog() {
    panel_.detachGraphAdd(this);
}

// Appends to what the chart holds, so it is called just where the chart starts out empty: at
// construction and at the first show after Exit. It walks a snapshot, so samples arriving in graph
// 1 meanwhile do not disturb the loop.
void GraphAddDialog::loadChart() {
    graph::setupGraphAddChart(settings_, chart_->data());
    chart_->setChannelColors(panel_.chart(0)->channelColors());
    // 3. The samples graph 1 holds, oldest first.
    for (const graph::Sample& s : panel_.chart(0)->data().Snapshot()) {
        chart_->data().AddItem(s);
    }
}

void GraphAddDialog::Refresh() {
    progress_->setValue(graph::progressPermille(chart_->data().GetCount(), settings_.limit));
    graph::refreshGraphAddChart(settings_, chart_->data());
    chart_->redraw();
}

void GraphAddDialog::Clear() {
    chart_->data().RequestClear();
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    // While polling is live the next sample brings a Refresh with its redraw; an idle chart would
    // keep showing the old curves.
    if (!chart_->isLive()) {
        chart_->redraw();
    }
}

// Detaching comes first, so that no live sample goes into the chart data while destroyChart frees
// it. The base class's reject is named in full because this class's own reject() calls Exit and
// would recurse.
void GraphAddDialog::Exit() {
    panel_.detachGraphAdd(this);
    chart_->destroyChart();
    exited_ = true;
    QDialog::reject();
    if (parentWidget()) {
        parentWidget()->activateWindow();
    }
}

// Reads the whole row back, not just the edited cell. The store receives the validated settings,
// not the typed text.
void GraphAddDialog::validateAndSave() {
    std::array<std::string, 10> cells;
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        cells[static_cast<std::size_t>(c)] = list_->cellText(0, c).toStdString();
    }
    settings_ = graph::validateGraphAddRow(settings_, cells);
    graph::setupGraphAddChart(settings_, chart_->data());
    if (opening_) {
        return;
    }
    store_.PutSetting(graph::kGraphAddSettingKey, graph::encodeGraphAddSetting(settings_));
    Refresh();
}

bool GraphAddDialog::handleKey(int key) {
    switch (key) {
    case Qt::Key_C:
        Clear();
        return false; // passed on
    case Qt::Key_X:
    case Qt::Key_Escape:
        Exit();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_A:
    case Qt::Key_B:
    case Qt::Key_D:
    case Qt::Key_E:
    // Swallowed without an action; for Enter this also keeps QDialog's own handling, which would
    // look for a default button, out of play.
    case Qt::Key_F:
        return true;
    default:
        return false;
    }
}

void GraphAddDialog::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event->key())) {
        QDialog::keyPressEvent(event);
    }
}

// Keys reach the window's own handling from the chart, the list and the buttons too (an open
// in-place editor keeps its keys).
bool GraphAddDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)->key())) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void GraphAddDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show after a plain hide or a minimise skips the load, which would append the same samples
    // a second time.
    if (exited_) {
        exited_ = false;
        loadChart();
        Refresh();
    }
    // Attached once the history is in place, so live samples line up behind it. Attaching a window
    // that is already attached just sets the same target again.
    panel_.attachGraphAdd(this);
}

// Minimising reaches the window as a hide from the window system; the window still shows in
// the task bar and must not miss samples meanwhile. Only a hide of its own ends the feed.
void GraphAddDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        panel_.detachGraphAdd(this);
    }
    QDialog::hideEvent(event);
}

void GraphAddDialog::setChannelColors(const graph::ChannelColors& colors) {
    chart_->setChannelColors(colors);
    chart_->redraw();
}

} // namespace orvix::gui
