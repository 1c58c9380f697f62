/*
 * Shows the registers as a table, one row per address, and starts reads and writes of them through
 * a RegisterMap. The buttons and the context menu only start work; values, progress and pending
 * marks come back through observer callbacks, each posted to the window it concerns. A post names
 * what changed and the handler then asks map_ for the current state, so map_ is the one source for
 * what the rows show. Closing asks the workers to stop, and the destructor waits for them.
 */
#include "gui/tools/CResiterMapDialog.h"
#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/ToolWindows.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/tools/PostToWindow.h"
#include "gui/widgets/ColorRef.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <set>

namespace orvix::gui {

namespace {

constexpr const char* kMenuTitle = "Register";
constexpr const char* kMenuRead = "Read";
constexpr const char* kMenuWrite = "Write";
constexpr const char* kWriteTitle = "Write";
// Korean for "OK"; the caption below is "Cancel".
constexpr const char* kWriteOk = "확인";
constexpr const char* kWriteCancel = "취소";
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 30;

LiveLink liveOf(AppCore& core) {
    return {core.link, core.settings, core.controls, core.poll, core.linkConnected, core.workers};
}

} // namespace

CResiterMapDialog::CResiterMapDialog(AppCore& core, CSettingDialogBar* readBox, QWidget* parent)
    : QDialog(parent), core_(core), map_(std::make_unique<RegisterMap>(liveOf(core))),
      list_(new QTableWidget(static_cast<int>(kRegisterCount), 4, this)),
      progress_(new QProgressBar(this)), readSelect_(new QPushButton("Read Select", this)),
      readAll_(new QPushButton("Read All", this)), exit_(new QPushButton("Exit", this)) {
    setObjectName("registerMap");
    setWindowTitle(kTitle);
    setModal(false);
    setMinimumWidth(kFixedWidth);
    setMaximumWidth(kFixedWidth);
    resize(kFixedWidth, 600);

    list_->setHorizontalHeaderLabels({"A", "H", "D", "Comment"});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(16);
    list_->setColumnWidth(0, 20);
    list_->setColumnWidth(1, 30);
    list_->setColumnWidth(2, 30);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row number is the register address throughout this class, so the table must not be
    // sorted or have rows inserted. Row 26, for example, gets the address text 1A.
    for (int r = 0; r < static_cast<int>(kRegisterCount); ++r) {
        const auto a = static_cast<unsigned>(r);
        const QString texts[4] = {
            QString::asprintf("%02X", a), "00", "00",
            QString::fromUtf8(registerName(a).data(), static_cast<int>(registerName(a).size()))};
        // Every cell gets an item here; showValue and paintRow use the items without a null test.
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            list_->setItem(r, c, item);
        }
    }
    // Needs both the items and map_, since the colours depend on which registers are pending.
    paintRows();

    progress_->setObjectName("registerProgress");
    progress_->setTextVisible(false);
    progress_->setFixedHeight(7);
    progress_->setRange(0, 0);
    // A range of 0 to 0 is Qt's moving busy display. The range 0 to 1 with the value 0 leaves a
    // still, empty bar.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    setProgressColour(kRegisterProgressIdle);

    for (QPushButton* b : {readSelect_, readAll_, exit_}) {
        b->setFixedSize(kButtonWidth, kButtonHeight);
        // Keeps the focused button from taking over as default, so Enter stays with Exit, which is
        // made the default below.
        b->setAutoDefault(false);
    }
    exit_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(8);
    layout->addWidget(list_, 1);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    row->addStretch(1);
    row->addWidget(readSelect_);
    row->addWidget(readAll_);
    row->addWidget(exit_);
    layout->addLayout(row);

    connect(readAll_, &QPushButton::clicked, this, &CResiterMapDialog::readAll);
    connect(readSelect_, &QPushButton::clicked, this, &CResiterMapDialog::readSelect);
    connect(exit_, &QPushButton::clicked, this, &QWidget::hide);
    // For an item view the position is given in viewport coordinates, so the viewport and not the
    // table does the mapping; otherwise the menu would be off by the header's height.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { contextRequested(list_->viewport()->mapToGlobal(p)); });

    askValue = &CResiterMapDialog::runWriteDialog;

    const QPointer<CResiterMapDialog> self(this);
    // The reports go to two windows with separate lifetimes, so each has its own QPointer. readBox
    // may be null.
    const QPointer<CSettingDialogBar> bar(readBox);
    RegisterMapObserver obs;
    obs.valueChanged = [self](unsigned a) {
        postToWindow(self, [a](CResiterMapDialog& w) { w.showValue(a); });
    };
    obs.progressRange = [self](int maximum) {
        postToWindow(self, [maximum](CResiterMapDialog& w) {
            // A maximum of 0 would switch the bar to the busy display, so it is raised to 1.
            w.progress_->setRange(0, std::max(maximum, 1));
        });
    };
    obs.progressPosition = [self](int p) {
        postToWindow(self, [p](CResiterMapDialog& w) {
            // QProgressBar ignores a value beyond its range. With a maximum of 4, a position of 5
            // would leave the bar where it was; limited to 4, it shows full.
            w.progress_->setValue(std::min(p, w.progress_->maximum()));
        });
    };
    obs.progressColour = [self](uint32_t c) {
        postToWindow(self, [c](CResiterMapDialog& w) { w.setProgressColour(c); });
    };
    obs.repaint = [self] { postToWindow(self, [](CResiterMapDialog& w) { w.paintRows(); }); };
    obs.readBoxChanged = [bar](bool on) {
        postToWindow(bar, [on](CSettingDialogBar& b) { b.setReadChecked(on); });
    };
    // Set at the end of the constructor, when all widgets the callbacks touch exist and no read or
    // write has been started yet.
    map_->setObserver(std::move(obs));
}

CResiterMapDialog::~CResiterMapDialog() {
    // A closed window has already asked its workers to end, so this normally joins nothing.
    map_->stopWorkers();
}

// Only the filled part is styled, so a new colour is not visible while the bar stands at 0. name()
// gives the #rrggbb form that a style sheet takes.
void CResiterMapDialog::setProgressColour(uint32_t colour) {
    progressColour_ = colour;
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: %1; }").arg(fromColorRef(colour).name()));
}

void CResiterMapDialog::showValue(unsigned address) {
    const int r = static_cast<int>(address);
    // The texts are fetched when the post is handled, not when the change was reported, so several
    // quick changes of one register end with its latest value.
    list_->item(r, 1)->setText(QString::fromStdString(map_->hText(address)));
    list_->item(r, 2)->setText(QString::fromStdString(map_->dText(address)));
}

void CResiterMapDialog::paintRow(int row) {
    // The pending colours win over the grey of odd rows; once a register is no longer pending, the
    // next repaint brings its stripe back.
    const bool pending = map_->pending(static_cast<unsigned>(row));
    const QColor text = pending ? QColor::fromRgb(kPendingText) : QColor(Qt::black);
    const QColor back = pending          ? QColor::fromRgb(kPendingBack)
                        : (row % 2 == 1) ? QColor::fromRgb(kOddRowBack)
                                         : QColor(Qt::white);
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* item = list_->item(row, c);
        item->setForeground(text);
        item->setBackground(back);
    }
}

void CResiterMapDialog::paintRows() {
    for (int r = 0; r < list_->rowCount(); ++r) {
        paintRow(r);
    }
}

std::vector<int> CResiterMapDialog::selectedRows() const {
    // The set puts the rows in ascending order whatever order they were clicked in: selecting 9
    // and then 3 gives 3, 9.
    std::set<int> rows;
    for (const QModelIndex& i : list_->selectionModel()->selectedRows()) {
        rows.insert(i.row());
    }
    return {rows.begin(), rows.end()};
}

void CResiterMapDialog::readAll() {
    // The worker flags the registers (and repaints) once the read it replaces has stopped.
    map_->startReadAll();
}

void CResiterMapDialog::readSelect() {
    map_->startReadRows(selectedRows());
}

bool CResiterMapDialog::contextRequested(const QPoint& globalPos, const QString& pick) {
    // The rows are flagged and repainted before the link is tested, so the selection is marked
    // even when no menu follows.
    map_->flagRows(selectedRows());
    paintRows();
    // An open port alone is not enough, the link must be connected too. False tells the caller
    // that no menu was offered; true says nothing about whether a command was chosen.
    if (!core_.link.port().isOpen() || !core_.connection.linkConnected()) {
        return false;
    }
    QString chosen = pick;
    // A caller can pass the command's name in pick and so skip the menu, which blocks until it is
    // closed.
    if (pick.isEmpty()) {
        QMenu menu(kMenuTitle, this);
        QAction* read = menu.addAction(kMenuRead);
        QAction* write = menu.addAction(kMenuWrite);
        QAction* a = menu.exec(globalPos);
        // exec returns null when the menu is dismissed; the empty string then matches neither
        // command below.
        chosen = a == read ? kMenuRead : a == write ? kMenuWrite : QString();
    }
    if (chosen == kMenuRead) {
        map_->startReadRows(selectedRows());
    } else if (chosen == kMenuWrite) {
        // Only the typed text is handed on, as map_ already got the rows from flagRows above. No
        // value means cancelled, whereas an accepted empty field still reaches startWrite as an
        // empty string.
        if (const auto value = askValue ? askValue(this) : std::nullopt) {
            map_->startWrite(value->toStdString());
        }
    }
    return true;
}

// Blocks until the dialog is answered. The text is returned as typed, without a test for hex
// digits, so the receiver has to deal with other input.
std::optional<QString> CResiterMapDialog::runWriteDialog(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("registerWrite");
    dialog.setWindowTitle(kWriteTitle);
    auto* value = new QLineEdit(&dialog);
    auto* ok = new QPushButton(kWriteOk, &dialog);
    auto* cancel = new QPushButton(kWriteCancel, &dialog);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new QHBoxLayout;
    field->addWidget(value);
    field->addWidget(new QLabel("(hex)", &dialog));
    layout->addLayout(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return value->text();
}

void CResiterMapDialog::closeEvent(QCloseEvent* event) {
    // The workers end at their next step without the window waiting for them; the next
    // command replaces this hidden window, and its destruction joins what is left.
    map_->requestStop();
    // The window may have been made without a parent. With one, the keyboard goes back to it,
    // activation before focus.
    if (QWidget* main = parentWidget()) {
        main->activateWindow();
        main->setFocus(Qt::OtherFocusReason);
    }
    QDialog::closeEvent(event);
}

void CResiterMapDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The first three columns take 20 + 30 + 30 = 80 pixels and another 20 are left free, so a
    // viewport of 300 gives the comment 200. The lower limit avoids a negative width.
    list_->setColumnWidth(3, std::max(0, list_->viewport()->width() - 100));
}

// Passes on the main window's setting bar, whose read box the observer switches when the map
// reports a change of it.
static RegisterToolWindow reg{ToolKind::RegisterMap, [](ToolContext& ctx, QWidget* parent) {
                                  return new CResiterMapDialog(ctx.core, ctx.frame.settingBar(),
                                                               parent);
                              }};

} // namespace orvix::gui
