/*
 * Compares two chosen HEX files on a worker slot and shows the outcome in two linked lists.
 * compare() takes the paths and the "!=" choice, empties both models, opens the wait popup and
 * starts the worker, which touches no widget itself: its reports are posted through relay_ to
 * onStep() and onFinished() on the window's thread. busy_ covers this window's own run,
 * gActiveWorkers the workers of all windows, and compare() needs both clear. Picking a result row,
 * by mouse or arrow key, moves the line list to the matching line.
 */
#include "gui/gen/CHexCompareDlg.h"

#include "core/app/AppCore.h"
#include "gui/app/ToolWindows.h"
#include "gui/widgets/CMessagePopup.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <atomic>

namespace orvix::gui {

namespace {

// Across, the lists take 2 + 962 + 8 + 163 = 1135 pixels of the fixed window width of 1142, so
// widening one means narrowing the other or raising kWidth.
constexpr int kCellWidth = 22;
constexpr int kListX = 2;
constexpr int kListY = 30;
constexpr int kLineListWidth = 962;
constexpr int kResultGap = 8;
constexpr int kResultWidth = 163;
constexpr int kBottomMargin = 60;

// Compare workers still running, also those of a window already gone: a new comparison waits
// for none of them, it is refused until they have ended.
std::atomic<int> gActiveWorkers{0};

// The size is in pixels because the rows and byte columns are too; a point size would grow with
// the screen's DPI and no longer fit them.
QFont listFont() {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(9);
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Selection highlights a row, but a marked byte and the "=" cell keep their own colours, so
// the selected row's "X" shows green.
class MarkedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant bg = index.data(Qt::BackgroundRole);
        // The style paints a selected cell in the highlight colour, so clearing the state lets the
        // cell's own background through. Cells without a background keep the highlight.
        const bool own = bg.isValid() && (index.column() == HexLineModel::kEqualColumn ||
                                          bg.value<QColor>() == kDiffCell);
        if (own) {
            option->state &= ~QStyle::State_Selected;
        }
    }
};

void setUpList(QTableView* v) {
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setShowGrid(true);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(14);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setMinimumSectionSize(8);
}

} // namespace

CHexCompareDlg::CHexCompareDlg(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), path1_(new QLineEdit(this)),
      open1_(new QPushButton("HEX 1 Open", this)), open2_(new QPushButton("HEX 2 Open", this)),
      path2_(new QLineEdit(this)), neq_(new QCheckBox("!=", this)),
      compare_(new QPushButton("Compare", this)), lines_(new QTableView(this)),
      results_(new QTableView(this)), lineModel_(new HexLineModel(this)),
      resultModel_(new HexResultModel(this)), relay_(this) {
    setWindowTitle(kTitle);
    setMinimumSize(kWidth, 200);
    setMaximumWidth(kWidth);
    resize(kWidth, 600);

    int x = kListX;
    // Places the controls from left to right with 6 pixels between them: the first path starts at
    // 2, the next button at 2 + 340 + 6 = 348.
    auto place = [&x](QWidget* w, int width) {
        w->setGeometry(x, 4, width, 22);
        x += width + 6;
    };
    place(path1_, 340);
    place(open1_, 90);
    place(open2_, 90);
    place(path2_, 340);
    place(neq_, 40);
    place(compare_, 90);
    for (QPushButton* b : {open1_, open2_, compare_}) {
        // In a dialog, push buttons are auto-default, and Enter in a path field would otherwise
        // press one of them.
        b->setAutoDefault(false);
    }

    lines_->setModel(lineModel_);
    results_->setModel(resultModel_);
    setUpList(lines_);
    setUpList(results_);
    lines_->setFont(listFont());
    lines_->horizontalHeader()->setFont(listFont());
    lines_->setItemDelegate(new MarkedCellDelegate(lines_));
    for (int c = 0; c < HexLineModel::kColumns; ++c) {
        lines_->setColumnWidth(c, kCellWidth);
    }
    results_->setColumnWidth(0, 40);
    results_->setColumnWidth(1, 40);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(open1_, &QPushButton::clicked, this, [this] { choose(path1_); });
    connect(open2_, &QPushButton::clicked, this, [this] { choose(path2_); });
    connect(compare_, &QPushButton::clicked, this, &CHexCompareDlg::compare);
    // The selection model exists only once setModel() has run, and another setModel() would
    // replace it and lose this connection.
    connect(results_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { selectResult(current.row()); });
    // Clicking the row that is already current changes no current row, so the click is handled as
    // well and brings the line back into view.
    connect(results_, &QTableView::clicked, this,
            [this](const QModelIndex& i) { selectResult(i.row()); });
    // Up and Down move through the results wherever the focus is in the window.
    for (QWidget* w :
         {static_cast<QWidget*>(path1_), static_cast<QWidget*>(path2_),
          static_cast<QWidget*>(open1_), static_cast<QWidget*>(open2_), static_cast<QWidget*>(neq_),
          static_cast<QWidget*>(compare_), static_cast<QWidget*>(lines_)}) {
        w->installEventFilter(this);
    }

    fileChooser = [](QWidget* parent, const QString& start, const QString& filter) {
        QFileDialog dlg(parent, QString(), start, filter);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix("hex");
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
            return std::optional<QString>();
        }
        return std::optional<QString>(dlg.selectedFiles().front());
    };
    showMessage = [this](const QString& text) { QMessageBox::warning(this, "Orvix", text); };
    layoutLists();
}

CHexCompareDlg::~CHexCompareDlg() {
    // The worker ends at its next block and its reports are dropped; the slot is joined when
    // it is next used or at shutdown, never here.
    relay_.cut();
    // The worker holds a copy of this source with the same stop state, so the request reaches it
    // after the window is gone.
    stop_.request_stop();
}

// Cancel, an empty choice and an unset chooser leave the field as it was.
void CHexCompareDlg::choose(QLineEdit* field) {
    const std::filesystem::path start = gen::nearestExistingFolder(field->text().toStdString());
    const std::optional<QString> chosen =
        fileChooser ? fileChooser(this, QString::fromStdString(start.string()), kFilter)
                    : std::nullopt;
    if (chosen && !chosen->isEmpty()) {
        field->setText(*chosen);
    }
}

void CHexCompareDlg::compare() {
    // A refused call ends silently, while a missing file below still emits compareFinished(false).
    if (busy_ || workerActive()) {
        return;
    }
    const std::filesystem::path p1 = path1_->text().toStdString();
    const std::filesystem::path p2 = path2_->text().toStdString();
    if (const auto missing = gen::missingFileMessage(p1, p2)) {
        showMessage(QString::fromStdString(*missing));
        emit compareFinished(false);
        return;
    }
    busy_ = true;
    lineModel_->setResult(nullptr);
    resultModel_->setResult(nullptr);
    lineModel_->setBusy(true);
    lines_->setEnabled(false);
    popup_ = new CMessagePopup(gen::kPopupWaitStep1, this);
    popup_->open();

    // A stop request cannot be taken back, so a run gets a new source instead of the last one.
    stop_ = std::stop_source();
    const bool differingOnly = neq_->isChecked();
    // Counted before the start, so no other window can find the count at zero while this worker is
    // being launched.
    ++gActiveWorkers;
    // Posted calls run on this window's thread and are dropped once it is gone.
    core_.workers.start(kSlotHexCompare, [this, relay = relay_.handle(), own = stop_, p1, p2,
                                          differingOnly](std::stop_token slotStop) mutable {
        // Joins both ways to stop into one token: the slot's own request and the window's
        // destructor.
        std::stop_callback forward(slotStop, [&own] { own.request_stop(); });
        gen::CompareObserver observer;
        observer.step = [&](gen::CompareStep s) { relay.post([this, s] { onStep(s); }); };
        observer.progress = [&](int permille) {
            relay.post([this, permille] {
                if (popup_ != nullptr) {
                    popup_->setProgressPosition(permille);
                }
            });
        };
        // Shared so that the posted call carries a pointer and onFinished() can move the result
        // out without copying it.
        auto outcome = std::make_shared<gen::CompareOutcome>(
            gen::runHexCompare(p1, p2, differingOnly, observer, own.get_token()));
        relay.post([this, outcome] { onFinished(*outcome); });
        --gActiveWorkers;
    });
}

bool CHexCompareDlg::workerActive() {
    return gActiveWorkers.load() > 0;
}

void CHexCompareDlg::onStep(gen::CompareStep step) {
    if (popup_ == nullptr) {
        return;
    }
    popup_->messageLabel()->setText(gen::compareStepText(step));
    const bool loading = step == gen::CompareStep::Load1 || step == gen::CompareStep::Load2;
    // The bar goes back to zero before it is shown, so the second file does not start from where
    // the first one ended.
    popup_->setProgressPosition(0);
    popup_->showProgress(loading);
}

void CHexCompareDlg::onFinished(gen::CompareOutcome& outcome) {
    if (popup_ != nullptr) {
        popup_->finish();
        popup_->deleteLater();
        popup_ = nullptr;
    }
    // The popup and the busy state are cleared before any message is shown, because the default
    // message box blocks here until it is dismissed.
    busy_ = false;
    lineModel_->setBusy(false);
    lines_->setEnabled(true);
    if (outcome.ok) {
        // Both models share one read-only result, so a row number taken from the result list fits
        // the line list.
        auto result = std::make_shared<const gen::CompareResult>(std::move(outcome.result));
        lineModel_->setResult(result);
        resultModel_->setResult(result);
        lines_->scrollToBottom();
        results_->scrollToBottom();
    } else if (!outcome.stopped) {
        showMessage(QString::fromStdString(outcome.error));
    }
    emit compareFinished(outcome.ok);
}

void CHexCompareDlg::selectResult(int resultRow) {
    const int row = resultModel_->lineRow(resultRow);
    if (row < 0) {
        return;
    }
    lines_->selectRow(row);
    lines_->scrollTo(lineModel_->index(row, 0));
    lineModel_->setSelectedRow(row);
}

// QDialog would take Escape as a request to close and Enter as a press of the default button.
void CHexCompareDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CHexCompareDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const int count = resultModel_->rowCount();
            if (count > 0) {
                const int current = results_->currentIndex().row();
                // With no current row either key goes to row 0; otherwise the step is clamped.
                // With 5 results and row 4 current, Down gives 5 and is held at 4.
                int next = current < 0 ? 0 : current + (key == Qt::Key_Up ? -1 : 1);
                next = std::clamp(next, 0, count - 1);
                // Changing the current index raises currentRowChanged, and through it
                // selectResult() moves the line list.
                results_->setCurrentIndex(resultModel_->index(next, 0));
                results_->selectRow(next);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CHexCompareDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutLists();
}

void CHexCompareDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    layoutLists();
}

// Works from the current height: a window 600 high gives lists of 540 that start at 30 and leave
// 30 free below.
void CHexCompareDlg::layoutLists() {
    const int h = std::max(0, height() - kBottomMargin);
    lines_->setGeometry(kListX, kListY, kLineListWidth, h);
    results_->setGeometry(kListX + kLineListWidth + kResultGap, kListY, kResultWidth, h);
    const int client = lines_->viewport()->width();
    const int fixed = kCellWidth * 2 * gen::kSlotBytes;
    lines_->setColumnWidth(HexLineModel::kEqualColumn, client > fixed ? client - fixed - 15 : 10);
    // The first two columns take 40 each, so the third gets 163 - 82 = 81 and the three stay 2
    // pixels inside the list.
    results_->setColumnWidth(2, kResultWidth - 82);
}

static RegisterToolWindow reg{ToolKind::HexCompare, [](ToolContext& ctx, QWidget* parent) {
                                  return new CHexCompareDlg(ctx.core, parent);
                              }};

} // namespace orvix::gui
