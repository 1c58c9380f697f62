/*
 * Shows a script table for editing, loads and saves it as a file, and runs it through an
 * I2cScriptRunner. script_ holds the data and the table widget is its view: finished edits go into
 * the script, and changes reported by the script are posted back to the window and redrawn. The
 * runner works on the same script_ and reaches the core through three small functions. Closing
 * only asks the run to stop; the destructor waits for it before the script goes away.
 */
#include "gui/tools/CI2CfuntionDlg.h"
#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/app/ToolWindows.h"
#include "gui/tools/PostToWindow.h"
#include "gui/widgets/CEditList.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace orvix::gui {

namespace {

// These widths add up to 350 pixels. The Step column gets what the viewport has beyond 366, so a
// viewport of 446 gives it 80; see resizeEvent.
constexpr int kColumnWidths[kScriptColumns - 1] = {45, 45, 40, 40, 40, 40, 60, 40};
constexpr int kStepColumnShort = 366;

QString fileFilter() {
    // The window's filter "ifc (*.ifc)|*.ifc|*.ifc|" in Qt's form.
    return QStringLiteral("ifc (*.ifc)");
}

} // namespace

// The comparison is exact, so case matters. FORe and END take no operands and give false for every
// column, as does an unknown word, although paintRow still draws those two as known commands.
bool CI2CfuntionDlg::usesCell(const QString& command, int column) {
    if (command == "READ") {
        return column == kScriptSla || column == kScriptMra;
    }
    if (command == "WRITE") {
        return column == kScriptSla || column == kScriptMra || column == kScriptData;
    }
    if (command == "DELAY") {
        return column == kScriptDelay;
    }
    if (command == "FORs") {
        return column == kScriptLoop;
    }
    if (command == "IF") {
        return column == kScriptData || column == kScriptJump;
    }
    if (command == "JUMP") {
        return column == kScriptJump;
    }
    return false;
}

CI2CfuntionDlg::CI2CfuntionDlg(AppCore& core, UiSink& sink, QWidget* parent)
    : QDialog(parent), core_(core), sink_(sink), table_(new CEditList(this)),
      save_(new QPushButton("Save", this)), open_(new QPushButton("Open", this)),
      start_(new QPushButton(kScriptStartCaption, this)) {
    setObjectName("i2cFunction");
    setWindowTitle(kTitle);
    setModal(false);
    resize(470, 600);

    for (int c = 0; c < kScriptColumns; ++c) {
        // kColumnWidths has no entry for the last column, so that one gets a fixed start width
        // here.
        const int width = c < kScriptColumns - 1 ? kColumnWidths[c] : 40;
        table_->addColumn(kScriptHeaders[static_cast<size_t>(c)], width,
                          c == kScriptCmd ? Qt::AlignLeft : Qt::AlignHCenter);
    }
    QStringList commands;
    for (const char* w : kScriptCommands) {
        commands << w;
    }
    table_->choiceLists()[kScriptCmd] = commands;
    // The index and step columns belong to the program and cannot be edited; the command column
    // offers the word list set above, which keeps typed misspellings out of it.
    table_->SetColumnKind([](int column) {
        if (column == kScriptIndex || column == kScriptStep) {
            return EditListRules::kNotEditable;
        }
        return column == kScriptCmd ? EditListRules::kChoice : 1;
    });
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // The rows have to exist before showAll writes into them. No observer is set yet, so this call
    // is what first fills the table.
    table_->setRowCount(kScriptRows);
    showAll();

    for (QPushButton* b : {save_, open_, start_}) {
        b->setAutoDefault(false);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(save_);
    row->addWidget(open_);
    row->addWidget(start_);
    layout->addLayout(row);

    chooseFolder = [](QWidget* p) { return QFileDialog::getExistingDirectory(p, kFolderCaption); };
    chooseFile = [](QWidget* p) {
        QFileDialog d(p);
        d.setNameFilter(fileFilter());
        d.setDefaultSuffix(kIfcExtension);
        d.setFileMode(QFileDialog::ExistingFile);
        // A cancelled dialog gives an empty string, which openScript takes as "do nothing"; a
        // replacement chooser must keep to that.
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()
                   ? d.selectedFiles().front()
                   : QString();
    };

    connect(save_, &QPushButton::clicked, this, &CI2CfuntionDlg::saveScript);
    connect(open_, &QPushButton::clicked, this, &CI2CfuntionDlg::openScript);
    connect(start_, &QPushButton::clicked, this, &CI2CfuntionDlg::startStop);
    connect(table_, &CEditList::endLabelEdit, this,
            [this](int row, int column, const QString& text, bool hasText) {
                // An edit that ended without a text leaves the script cell alone, which is
                // different from an edit that ended with an empty one.
                if (hasText) {
                    script_.setCell(row, column, text.toStdString());
                }
            });

    // The observers hold a QPointer, which turns null when the window is destroyed, so a late
    // report does not keep a dangling pointer.
    const QPointer<CI2CfuntionDlg> self(this);
    script_.setObserver([self](int row, int column) {
        postToWindow(self, [row, column](CI2CfuntionDlg& w) {
            // A negative row means that the whole table has changed, not a single cell.
            if (row < 0) {
                w.showAll();
            } else {
                w.showCell(row, column);
            }
        });
    });
    // The link functions capture the core and not the window, so the run can call them without
    // touching any widget. The core must outlive the runner.
    AppCore* c = &core_;
    // Created last, as it refers to script_. In the class script_ is declared before runner_, so
    // the runner is also destroyed first.
    runner_ = std::make_unique<I2cScriptRunner>(
        script_, core_.workers,
        ScriptLink{[c] { return c->poll.pendingCommand(); },
                   [c](std::string cmd) { c->poll.QueuePendingCommand(std::move(cmd)); },
                   [c] { return c->poll.lastDecoded().firstDataByte; }},
        ScriptRunObserver{[self](bool running) {
                              postToWindow(self, [running](CI2CfuntionDlg& w) {
                                  w.start_->setText(running ? kScriptStopCaption
                                                            : kScriptStartCaption);
                              });
                          },
                          {}});
}

CI2CfuntionDlg::~CI2CfuntionDlg() {
    // Stopped when the window closed; this joins what is left of the run.
    runner_->close();
    // Only after the join, so that the observer is not taken away under a run that is still
    // reporting.
    script_.setObserver({});
}

void CI2CfuntionDlg::showCell(int row, int column) {
    table_->setCellText(row, column, QString::fromStdString(script_.cell(row, column)));
    // The whole row is repainted because a new command word changes which of its other cells are
    // highlighted.
    paintRow(row);
}

void CI2CfuntionDlg::showAll() {
    // A local copy is drawn, so all cells come from one state of the script even if a run changes
    // it meanwhile.
    const ScriptTable t = script_.table();
    for (int r = 0; r < kScriptRows; ++r) {
        for (int c = 0; c < kScriptColumns; ++c) {
            table_->setCellText(r, c, QString::fromStdString(t[size_t(r)][size_t(c)]));
        }
        paintRow(r);
    }
}

void CI2CfuntionDlg::paintRow(int row) {
    // The colours follow the text already in the widget, not script_, so the cell texts must be
    // set before this is called.
    const QString cmd = table_->cellText(row, kScriptCmd);
    const bool word = cmd == "READ" || cmd == "WRITE" || cmd == "DELAY" || cmd == "FORs" ||
                      cmd == "IF" || cmd == "JUMP" || cmd == "FORe" || cmd == "END";
    const QColor back = row % 2 == 1 ? QColor::fromRgb(kOddRowBack) : QColor(Qt::white);
    const QColor text = word ? QColor(Qt::black) : QColor::fromRgb(kUnusedRowText);
    for (int c = 0; c < kScriptColumns; ++c) {
        QTableWidgetItem* it = table_->item(row, c);
        if (it == nullptr) {
            continue;
        }
        if (c == kScriptStep) {
            // Text and background get the same colour unless the cell holds the current-step mark,
            // so any other content stays in the cell but cannot be seen.
            const bool marker = it->text() == kStepCurrent;
            it->setForeground(marker ? QColor::fromRgb(kMarkerText) : QColor::fromRgb(kHiddenStep));
            it->setBackground(marker ? QColor::fromRgb(kMarkerBack) : QColor::fromRgb(kHiddenStep));
        } else if (usesCell(cmd, c)) {
            it->setForeground(QColor::fromRgb(kUsedText));
            it->setBackground(QColor::fromRgb(kUsedBack));
        } else {
            it->setForeground(text);
            it->setBackground(back);
        }
    }
}

void CI2CfuntionDlg::startStop() {
    // The stop is only a request and does not wait, so the caption changes before the run has
    // ended. When start() returns false the caption stays as it was.
    if (runner_->running()) {
        runner_->requestStop();
        start_->setText(kScriptStartCaption);
        return;
    }
    if (runner_->start()) {
        start_->setText(kScriptStopCaption);
    }
}

void CI2CfuntionDlg::saveScript() {
    const QString folder = chooseFolder ? chooseFolder(this) : QString();
    if (folder.isEmpty()) {
        return;
    }
    std::string error;
    // Only a folder is chosen; the file name is left to saveIfc, which returns the full path. An
    // empty path means failure, with the reason in error.
    const auto path = saveIfc(script_.table(), folder.toStdString(), &error);
    if (path.empty()) {
        sink_.messageBar(error);
        return;
    }
    lastSaved_ = QString::fromStdString(path.string());
}

void CI2CfuntionDlg::openScript() {
    const QString file = chooseFile ? chooseFile(this) : QString();
    if (file.isEmpty()) {
        return;
    }
    // Loading works on a copy, so a file that fails to load leaves the current script untouched. A
    // load can also succeed and still drop something, which the report then tells.
    ScriptTable t = script_.table();
    IfcLoadReport report;
    std::string error;
    if (!loadIfc(file.toStdString(), t, &report, &error)) {
        sink_.messageBar(error);
        return;
    }
    script_.setTable(t);
    if (const std::string dropped = report.summary(); !dropped.empty()) {
        sink_.messageBar(file.toStdString() + ": " + dropped);
    }
}

void CI2CfuntionDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The lower limit of 20 keeps the column visible when the window is narrower than the other
    // columns need.
    table_->setColumnWidth(kScriptStep,
                           std::max(20, table_->viewport()->width() - kStepColumnShort));
}

void CI2CfuntionDlg::closeEvent(QCloseEvent* event) {
    // Asked early so that the run can wind down before the deferred deletion, whose destructor has
    // to wait for whatever is left.
    runner_->requestStop();
    QDialog::closeEvent(event);
    // Closing destroys the window.
    deleteLater();
}

// Registered during static initialization; the window itself is built only when the function is
// called.
static RegisterToolWindow reg{ToolKind::I2cFunction, [](ToolContext& ctx, QWidget* parent) {
                                  return new CI2CfuntionDlg(ctx.core, ctx.sink, parent);
                              }};

} // namespace orvix::gui
