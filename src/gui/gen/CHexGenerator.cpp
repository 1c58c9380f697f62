/*
 * Edits a HEX image and a set of configuration items next to each other, and moves them to and
 * from files and the target. gen_ holds the data and the four lists show it: an edit is stored in
 * gen_, and applyConfiguration() carries the items into the image's rows. File loads, the register
 * write and the erase go through startWorker(), one at a time over all windows; their results are
 * posted back through relay_, with finishWorker() posted last. busy_ and filling_ mark changes
 * made by the program, so that the list handlers do not take them for the user's.
 */
#include "gui/gen/CHexGenerator.h"

#include "core/app/AppCore.h"
#include "core/base/Interruptible.h"
#include "core/flash/HexRecordRows.h"
#include "core/gen/ConfigGenerator.h"
#include "core/link/ChipModels.h"
#include "core/live/PollCommand.h"
#include "gui/app/ToolWindows.h"
#include "gui/flash/FlashToolGlue.h"
#include "gui/widgets/CEditList.h"
#include "gui/widgets/CMessagePopup.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <ctime>

namespace orvix::gui {

namespace {

constexpr QRgb kOddRow = 0xDCDCDC;
constexpr QRgb kEvenRow = 0xFFFFFF;
constexpr QRgb kConfigData = 0xFF0000; // HEX list data inside the configuration area
constexpr QRgb kItemData = 0x0000FF;
constexpr QRgb kUsedPort = 0xFF0000; // channel below the channel count
constexpr QRgb kSparePort = 0x0000FF;

// The widths of the other columns: the one flexible column of each list (the HEX list's
// "data", the last of the others) takes the list's width less these.
constexpr int kHexFixed = 197;
// These follow the widths set in buildLists() and must change with them: here 135 + 50 + 55 + 55 =
// 295 and 4 to spare. The HEX list has 45 + 40 + 40 + 70 = 195 and 2 to spare.
constexpr int kItemFixed = 299;
constexpr int kTouchFixed = 162;
constexpr int kLedFixed = 170;

// How long a register write waits for the poll loop to send it: without a polling connection
// nothing ever would, and the wait popup would stay for good.
constexpr std::chrono::milliseconds kPendingLimit{5000};

// Column positions in the HEX list; they must agree with the order of the cells in showHexRow().
constexpr int kHexDataColumn = 3;
constexpr int kHexChecksumColumn = 4;
constexpr int kValueColumn = 1; // "Data" and "PORT"

// Choice lists of the item list's "Data" cells, by row.
enum ItemChoices { kCountChoices, kAddCountChoices, kFilterChoices, kBoolChoices };
// The channel lists offer the choice list of their "PORT" column.
constexpr int kPortChoices = kValueColumn;

// Generator workers still running, also those of a window already closed: a new operation is
// refused until they have ended, and the window never waits for one.
std::atomic<int> gActiveWorkers{0};

// Both ends are included, so numbers(0, 8) gives nine entries.
QStringList numbers(int first, int last) {
    QStringList l;
    for (int i = first; i <= last; ++i) {
        l << QString::number(i);
    }
    return l;
}

// The leading decimal digits of a cell, as the channel counts are read for the colours.
int leadingNumber(const QString& text) {
    // Reading stops at the first character that is no digit: "3 ch" gives 3, and an empty cell
    // gives 0. The limit is tested before a digit is added, so the value stays at or below 1000 *
    // 10 + 9 = 10009 and cannot overflow.
    int value = 0;
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit() || value > 1000) {
            break;
        }
        value = value * 10 + c.digitValue();
    }
    return value;
}

void paintRow(CEditList* list, int row) {
    // The colour constants carry no alpha; fromRgb() ignores it and yields an opaque colour.
    const QColor back = QColor::fromRgb(row % 2 == 1 ? kOddRow : kEvenRow);
    for (int c = 0; c < list->columnCount(); ++c) {
        if (QTableWidgetItem* it = list->item(row, c)) {
            // Setting a brush reports the item as changed and repaints it, so a colour that is
            // already there is not written again.
            if (it->background().color() != back) {
                it->setBackground(back);
            }
        }
    }
}

void setForeground(CEditList* list, int row, int column, QRgb rgb) {
    if (QTableWidgetItem* it = list->item(row, column)) {
        if (it->foreground().color() != QColor::fromRgb(rgb)) {
            it->setForeground(QColor::fromRgb(rgb));
        }
    }
}

// A small drawn chip on a board: the window's decoration.
QPixmap boardPicture() {
    QPixmap pm(96, 64);
    pm.fill(QColor(0x1E, 0x5A, 0x32));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD4, 0xAF, 0x37), 2));
    // Six lines from x = 30 to 65, running from y = 12 to 52. The body drawn afterwards covers 18
    // to 46, so only the ends stay visible, as pins on both sides.
    for (int i = 0; i < 6; ++i) {
        p.drawLine(30 + i * 7, 12, 30 + i * 7, 52);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRect(26, 18, 44, 28);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(26, 18, 44, 28), Qt::AlignCenter, "ZQ");
    return pm;
}

} // namespace

CHexGenerator::CHexGenerator(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), gen_(std::make_unique<gen::ConfigGenerator>()), relay_(this) {
    setWindowTitle(kTitle);
    setModal(false);
    // Closing destroys the window, possibly while a worker runs. That is why worker code may use
    // "this" only inside calls posted through the relay.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLists();

    auto* hexGroup = new QGroupBox("Hex", this);
    auto* hexLayout = new QVBoxLayout(hexGroup);
    hexLayout->addWidget(hexList_);

    auto* configGroup = new QGroupBox("Touch Sensor Configuration", this);
    auto* configLayout = new QVBoxLayout(configGroup);
    configLayout->addWidget(itemList_, 3);
    auto* channels = new QHBoxLayout;
    channels->addWidget(touchList_);
    channels->addWidget(ledList_);
    configLayout->addLayout(channels, 2);

    // Creates all the buttons, "<<" included, so it must run before the column between the two
    // halves takes buttons_[Apply].
    QLayout* buttons = buildButtons();
    auto* applyColumn = new QVBoxLayout;
    applyColumn->addStretch();
    applyColumn->addWidget(buttons_[Apply]);
    applyColumn->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(configGroup, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(picture_);
    bottom->addLayout(buttons, 1);
    right->addLayout(bottom);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(hexGroup, 1);
    layout->addLayout(applyColumn);
    layout->addLayout(right, 1);
    resize(1100, 640);

    // The choosers and the message box are replaceable members; the handlers treat an unset
    // chooser like Cancel.
    fileChooser = [](QWidget* parent, const QString& filter, const QString& suffix,
                     const QString& start) {
        QFileDialog dlg(parent, QString(), start, filter);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(suffix);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
            return std::optional<QString>();
        }
        return std::optional<QString>(dlg.selectedFiles().front());
    };
    folderChooser = [](QWidget* parent, const QString& title) {
        const QString name = QFileDialog::getExistingDirectory(parent, title);
        return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    };
    showMessage = [this](const QString& text) { QMessageBox::warning(this, kTitle, text); };

    connect(hexList_, &CEditList::endLabelEdit, this, &CHexGenerator::onHexEdited);
    connect(hexList_, &QTableWidget::itemSelectionChanged, this,
            &CHexGenerator::recomputeSelectedChecksums);
    // The model's signal also comes when the program shrinks the list with setRowCount(), not just
    // for the Delete key; filling_ tells the two apart.
    connect(hexList_->model(), &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { onHexRowsRemoved(first, last); });
    struct Editable {
        CEditList* list;
        int firstItem;
    };
    for (const Editable& e : {Editable{itemList_, 0}, Editable{touchList_, gen::kFirstTouchPort},
                              Editable{ledList_, gen::kFirstLedPort}}) {
        // The entry is captured by value, because the loop's temporary list is gone by the time a
        // cell is edited.
        connect(e.list, &CEditList::endLabelEdit, this,
                [this, e](int row, int column, const QString& text, bool hasText) {
                    onCellEdited(e.firstItem, e.list, row, column, text, hasText);
                });
    }

    // Exit is connected separately, since it calls QWidget::close and not a method of this class.
    const std::pair<Button, void (CHexGenerator::*)()> actions[] = {
        {ConfigErase, &CHexGenerator::configErase}, {ClearConfig, &CHexGenerator::clearConfig},
        {RefreshHex, &CHexGenerator::refreshHex},   {SaveHex, &CHexGenerator::saveHex},
        {LoadHex, &CHexGenerator::loadHex},         {SaveConf, &CHexGenerator::saveConf},
        {LoadConf, &CHexGenerator::loadConf},       {GetSource, &CHexGenerator::getSource},
        {WriteI2c, &CHexGenerator::writeI2c},       {Apply, &CHexGenerator::apply}};
    for (const auto& [b, fn] : actions) {
        connect(buttons_[b], &QPushButton::clicked, this, fn);
    }
    connect(buttons_[Exit], &QPushButton::clicked, this, &QWidget::close);

    // The first fill comes after buildLists() and the connections: the lists must exist, and the
    // channel colours are read from the filled item list.
    fillItemLists();
    refreshHex();
}

CHexGenerator::~CHexGenerator() {
    // The worker ends at its next step and its reports are dropped; its slot is joined when it
    // is next used or at shutdown, never on this thread now.
    relay_.cut();
    // Comes after the cut, so a worker that reacts to the request at once can no longer report to
    // this window.
    stop_.request_stop();
}

bool CHexGenerator::workerActive() {
    return gActiveWorkers.load() > 0;
}

void CHexGenerator::buildLists() {
    hexList_ = new CEditList(this);
    hexList_->setShowGrid(true);
    for (int c = 0; c < 5; ++c) {
        static constexpr int kWidths[5] = {45, 40, 40, 200, 70};
        hexList_->addColumn(kRowColumnTitles[c], kWidths[c]);
    }
    // Only "data" gets a different kind from the rest, matching onHexEdited(), which accepts edits
    // of that column alone.
    hexList_->SetColumnKind([](int column) { return column == kHexDataColumn ? 1 : 0; });

    itemList_ = new CEditList(this);
    itemList_->addColumn("Var", 135);
    itemList_->addColumn("Data", 50);
    itemList_->addColumn("Flash", 55, Qt::AlignHCenter);
    itemList_->addColumn("RAM", 55, Qt::AlignHCenter);
    itemList_->addColumn("Comment", 100);
    itemList_->SetColumnKind([](int column) {
        return column == kValueColumn ? EditListRules::kChoice : EditListRules::kNotEditable;
    });
    auto& lists = itemList_->choiceLists();
    lists[kCountChoices] = numbers(0, 8);
    lists[kAddCountChoices] = numbers(1, 10);
    for (int i = 1; i <= 7; ++i) {
        lists[kFilterChoices] << QStringLiteral("TS%1R_").arg(i);
    }
    lists[kBoolChoices] = QStringList{"TRUE", "FALSE"};
    // Maps an item row to its choice list. The fill makes each row a text field first, and the
    // lines after it override rows 0 to 3, 6 and 7; rows 4 and 5 stay text.
    auto& rowChoice = itemList_->rules().rowChoice;
    rowChoice.fill(EditListRules::kRowTextField);
    rowChoice[0] = rowChoice[1] = kCountChoices;
    rowChoice[2] = kAddCountChoices;
    rowChoice[3] = kFilterChoices;
    rowChoice[6] = rowChoice[7] = kBoolChoices;

    touchList_ = new CEditList(this);
    touchList_->addColumn("TS CH", 47, Qt::AlignHCenter);
    touchList_->addColumn("PORT", 63);
    touchList_->addColumn("Flash", 50, Qt::AlignHCenter);
    touchList_->addColumn("RAM", 60, Qt::AlignHCenter);
    ledList_ = new CEditList(this);
    ledList_->addColumn("TS CH", 52, Qt::AlignHCenter);
    ledList_->addColumn("PORT", 65);
    ledList_->addColumn("Flash", 51, Qt::AlignHCenter);
    ledList_->addColumn("RAM", 60, Qt::AlignHCenter);
    for (CEditList* l : {touchList_, ledList_}) {
        l->SetColumnKind([](int column) {
            return column == kValueColumn ? EditListRules::kChoice : EditListRules::kNotEditable;
        });
    }
    // Each port list has nine entries: the NONE entry first, then the numbers 0 to 7 added by the
    // loop.
    touchList_->choiceLists()[kPortChoices] << "T S_NONE";
    ledList_->choiceLists()[kPortChoices] << "LED_NONE";
    for (int i = 0; i <= 7; ++i) {
        touchList_->choiceLists()[kPortChoices] << QStringLiteral("T S_%1").arg(i);
        ledList_->choiceLists()[kPortChoices] << QStringLiteral("LED_%1").arg(i);
    }

    for (CEditList* l : {hexList_, itemList_, touchList_, ledList_}) {
        l->setRowHeight(16);
        // Lets eventFilter() see when the layout resizes a list, which is when its flexible column
        // has to be fitted again.
        l->installEventFilter(this);
    }
    // The item rows are the fixed configuration items: none of them can be deleted.
    for (CEditList* l : {itemList_, touchList_, ledList_}) {
        l->setFixedRows(true);
    }
}

QLayout* CHexGenerator::buildButtons() {
    // Indexed by the Button enum, so captions and enum values must keep the same order.
    static constexpr const char* kCaptions[kButtons] = {
        "Config Erase", "Clear Config.", "Refresh HEX", "Save HEX",   "Load HEX", "<<",
        "Save conf",    "Load conf",     "Get Source",  "Write(I2C)", "Exit"};
    for (int b = 0; b < kButtons; ++b) {
        buttons_[b] = new QPushButton(kCaptions[b], this);
        buttons_[b]->setAutoDefault(false);
        buttons_[b]->setDefault(false);
    }
    picture_ = new QPushButton(this);
    picture_->setEnabled(false);
    picture_->setFlat(true);
    const QPixmap pm = boardPicture();
    // Disabled so it takes no clicks, but shown in its own colours.
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    picture_->setIcon(icon);
    picture_->setIconSize(pm.size());
    picture_->setFixedSize(pm.size() + QSize(8, 8));

    auto* grid = new QGridLayout;
    // Apply is left out because the constructor places it between the two halves of the window.
    static constexpr Button kGrid[] = {ConfigErase, ClearConfig, RefreshHex, SaveHex,  LoadHex,
                                       SaveConf,    LoadConf,    GetSource,  WriteI2c, Exit};
    int i = 0;
    for (Button b : kGrid) {
        // Five buttons to a row: the eighth, with i = 7, lands in row 1, column 2.
        grid->addWidget(buttons_[b], i / 5, i % 5);
        ++i;
    }
    return grid;
}

// Gives the flexible column what the fixed ones leave: a HEX list 500 wide gets 500 - 197 = 303
// for "data". A list of 200 would leave 3, so the floor of 20 applies and the list scrolls
// sideways instead.
void CHexGenerator::fitFlexibleColumns() {
    struct Fit {
        CEditList* list;
        int column;
        int fixed;
    };
    for (const Fit& f : {Fit{hexList_, kHexDataColumn, kHexFixed}, Fit{itemList_, 4, kItemFixed},
                         Fit{touchList_, 3, kTouchFixed}, Fit{ledList_, 3, kLedFixed}}) {
        f.list->setColumnWidth(f.column, std::max(20, f.list->width() - f.fixed));
    }
}

void CHexGenerator::colourHexRow(int row) {
    paintRow(hexList_, row);
    bool ok = false;
    // The address cell is read as hexadecimal, and both ends of the area belong to it: "3C00" and
    // "3FFF" are marked, "4000" is not. Text that does not parse counts as outside.
    const unsigned addr = hexList_->cellText(row, 1).toUInt(&ok, 16);
    const bool config = ok && addr >= 0x3C00 && addr <= 0x3FFF;
    for (int c = 0; c < hexList_->columnCount(); ++c) {
        // All cells are set, not just the marked one, because a row may now show a record that was
        // elsewhere before.
        setForeground(hexList_, row, c, config && c == kHexDataColumn ? kConfigData : 0x000000);
    }
}

// Rows 0 and 1 of the item list hold the touch and LED counts. With a touch count of 3, ports 0 to
// 2 get the used colour and the rest the spare one. The counts are read from the cells shown, so
// the item list must be up to date before this is called.
void CHexGenerator::colourChannelLists() {
    struct Group {
        CEditList* list;
        int countRow;
    };
    for (const Group& g : {Group{touchList_, 0}, Group{ledList_, 1}}) {
        const int count = leadingNumber(itemList_->cellText(g.countRow, kValueColumn));
        for (int r = 0; r < g.list->rowCount(); ++r) {
            paintRow(g.list, r);
            setForeground(g.list, r, kValueColumn, r < count ? kUsedPort : kSparePort);
        }
    }
}

void CHexGenerator::fillItemLists() {
    struct Group {
        CEditList* list;
        int first;
        int count;
    };
    // The three lists are consecutive ranges of one item table, so a row's item number is the
    // first item of its group plus the row.
    for (const Group& g : {Group{itemList_, 0, gen::kFirstTouchPort},
                           Group{touchList_, gen::kFirstTouchPort, gen::kPortsPerList},
                           Group{ledList_, gen::kFirstLedPort, gen::kPortsPerList}}) {
        g.list->setRowCount(g.count);
        for (int r = 0; r < g.count; ++r) {
            const int item = g.first + r;
            const gen::ConfigItem& it = gen::kConfigItems[static_cast<std::size_t>(item)];
            g.list->setCellText(r, 0, it.name);
            g.list->setCellText(r, kValueColumn, QString::fromStdString(gen_->cell(item)));
            g.list->setCellText(r, 2, QString::fromStdString(gen::configFlashText(item)));
            g.list->setCellText(r, 3, QString::fromStdString(gen::configRamText(item)));
            if (g.list == itemList_) {
                g.list->setCellText(r, 4, it.description);
                setForeground(g.list, r, kValueColumn, kItemData);
            }
            paintRow(g.list, r);
        }
    }
    // Comes last, because the colours depend on the counts that the loop has just put into the
    // item list.
    colourChannelLists();
}

void CHexGenerator::fillHexList() {
    // Changing the row count can remove rows and alter the selection. While the flag is set, the
    // handlers for both return at once, and neither records nor checksums are touched.
    filling_ = true;
    const auto& rows = gen_->rows();
    hexList_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        showHexRow(r);
    }
    filling_ = false;
}

void CHexGenerator::showHexRow(int row) {
    const auto& rows = gen_->rows();
    // Callers may pass a row past the end, as applyConfiguration() does when fewer than four
    // records follow the first one; such a row is skipped.
    if (row < 0 || row >= static_cast<int>(rows.size()) || row >= hexList_->rowCount()) {
        return;
    }
    const HexRecordRow& r = rows[static_cast<std::size_t>(row)];
    // The order of these pointers is the column order of the list.
    const std::string* cells[5] = {&r.length, &r.addr, &r.type, &r.data, &r.checsum};
    for (int c = 0; c < 5; ++c) {
        hexList_->setCellText(row, c, QString::fromStdString(*cells[c]));
    }
    colourHexRow(row);
}

// An image without configuration rows is simply shown from its top.
void CHexGenerator::scrollToConfigRows() {
    hexList_->scrollToTop();
    if (const auto first = gen::configRowIndex(gen_->rows())) {
        hexList_->scrollTo(hexList_->model()->index(static_cast<int>(*first), 0),
                           QAbstractItemView::PositionAtTop);
    }
}

void CHexGenerator::onHexEdited(int row, int column, const QString& text, bool hasText) {
    if (!hasText || column != kHexDataColumn || row < 0 ||
        row >= static_cast<int>(gen_->rows().size())) {
        return;
    }
    // The text is stored as typed, without a check for hexadecimal digits at this point.
    gen_->rows()[static_cast<std::size_t>(row)].data = text.toStdString();
    // The list cuts column 0 after an edit; this list's cells are the record's own.
    showHexRow(row);
    // The data has changed, so the checksums of the selected rows are renewed, in the record and
    // in the cell.
    recomputeSelectedChecksums();
}

void CHexGenerator::onCellEdited(int firstItem, CEditList* list, int row, int column,
                                 const QString& text, bool hasText) {
    const int count = firstItem == 0 ? gen::kFirstTouchPort : gen::kPortsPerList;
    if (row < 0 || row >= count) {
        return;
    }
    // Turns a list row into an item number: row 2 of the touch list is item kFirstTouchPort + 2.
    const int item = firstItem + row;
    // The name column is the item's key in .con files: the list's cut of column 0 after an
    // edit must not stay.
    list->setCellText(row, 0, gen::kConfigItems[static_cast<std::size_t>(item)].name);
    // Without text the item keeps its value, but the name and the colours are still restored.
    if (hasText && column == kValueColumn) {
        gen_->setCell(item, text.toStdString());
    }
    // An edit of either count changes which ports are in use, so both channel lists are coloured
    // again.
    colourChannelLists();
}

void CHexGenerator::onHexRowsRemoved(int first, int last) {
    if (filling_) {
        return;
    }
    // The Delete key removed a marked row: the image loses that record too.
    auto& rows = gen_->rows();
    // "last" is inclusive while erase() wants the end after it: removing row 4 of 10 gives end = 5
    // and erases record 4 alone. The clamp covers a list that had more rows than the image.
    const int end = std::min(last + 1, static_cast<int>(rows.size()));
    if (first >= 0 && first < end) {
        rows.erase(rows.begin() + first, rows.begin() + end);
    }
    // The rows below moved up one: their shading alternates again from here.
    for (int r = std::max(first, 0); r < hexList_->rowCount(); ++r) {
        colourHexRow(r);
    }
}

void CHexGenerator::recomputeSelectedChecksums() {
    // Fills and redraws by the program can change the selection too, and they must not rewrite
    // checksums.
    if (busy_ || filling_) {
        return;
    }
    // Holds one index for each fully selected row, so no row is computed twice.
    const QModelIndexList selected = hexList_->selectionModel()->selectedRows();
    for (const QModelIndex& i : selected) {
        gen_->recomputeChecksum(static_cast<std::size_t>(i.row()));
        const auto& rows = gen_->rows();
        if (i.row() < static_cast<int>(rows.size())) {
            hexList_->setCellText(i.row(), kHexChecksumColumn,
                                  QString::fromStdString(rows[i.row()].checsum));
        }
    }
}

// Replaces the image with the template and drops edits made in the HEX list; the item lists keep
// their values. If the template cannot be loaded, the image and the list end up empty.
void CHexGenerator::refreshHex() {
    if (!gen_->loadTemplate()) {
        gen_->setRows({});
    }
    fillHexList();
    scrollToConfigRows();
}

// Shared by the "<<" button and writeI2c(). It shows no message itself, because the two callers
// treat a failure differently.
gen::ApplyResult CHexGenerator::applyConfiguration() {
    const gen::ApplyResult r = gen_->apply();
    if (r.ok) {
        busy_ = true;
        if (const auto first = gen::configRowIndex(gen_->rows())) {
            // Redraws only the four rows from the first configuration row on, which spares
            // refilling the whole list.
            for (int i = 0; i < 4; ++i) {
                showHexRow(static_cast<int>(*first) + i);
            }
        }
        scrollToConfigRows();
        busy_ = false;
    }
    return r;
}

void CHexGenerator::apply() {
    const gen::ApplyResult r = applyConfiguration();
    if (!r.ok) {
        showMessage(QString::fromStdString(r.message));
    }
}

// Only the HEX list is filled again here; the item lists stay as they are shown.
void CHexGenerator::clearConfig() {
    gen_->clearConfig();
    busy_ = true;
    fillHexList();
    busy_ = false;
}

// Cancel ends without a message, an empty path from the generator means the write failed, and
// "written" is emitted only for a file that exists by then.
void CHexGenerator::saveHex() {
    const auto folder = folderChooser ? folderChooser(this, kFolderTitle) : std::nullopt;
    if (!folder) {
        return;
    }
    const std::filesystem::path path = gen_->saveHex(folder->toStdString(), std::time(nullptr));
    if (path.empty()) {
        showMessage(QStringLiteral("%1: cannot write the HEX file").arg(*folder));
        return;
    }
    emit written(QString::fromStdString(path.string()));
}

// Runs like saveHex(), except that the text of a failure comes from the generator.
void CHexGenerator::saveConf() {
    const auto folder = folderChooser ? folderChooser(this, kFolderTitle) : std::nullopt;
    if (!folder) {
        return;
    }
    std::string error;
    const std::filesystem::path path =
        gen_->saveCon(folder->toStdString(), std::time(nullptr), &error);
    if (path.empty()) {
        showMessage(QString::fromStdString(error));
        return;
    }
    emit written(QString::fromStdString(path.string()));
}

void CHexGenerator::getSource() {
    // The access level is tested before the folder is asked for, so a refused user gets no
    // chooser.
    if (core_.settings.accessLevel.load() < gen::kSourcesAccessLevel) {
        showMessage(gen::kPasswordError);
        return;
    }
    const auto folder = folderChooser ? folderChooser(this, kFolderTitle) : std::nullopt;
    if (!folder) {
        return;
    }
    const gen::ProjectWriteResult r =
        gen_->writeSources(folder->toStdString(), std::time(nullptr), resources);
    if (!r.ok) {
        showMessage(QString::fromStdString(r.error));
    }
    // Tested apart from r.ok: a failed write that still names a folder shows its message and
    // announces the folder too.
    if (!r.folder.empty()) {
        emit written(QString::fromStdString(r.folder.string()));
    }
}

void CHexGenerator::loadHex() {
    if (workerActive()) {
        return;
    }
    const auto file = fileChooser ? fileChooser(this, kHexFilter, "hex", lastPath_) : std::nullopt;
    if (!file) {
        return;
    }
    // Shared with loadConf() and kept even if the load fails, so the next chooser of either kind
    // starts from this path.
    lastPath_ = *file;
    const std::filesystem::path path = file->toStdString();
    busy_ = true;
    // filling_ is not set here, so the removal goes through onHexRowsRemoved() and the image's
    // records go with the rows. After a load that fails, list and image are both empty.
    hexList_->setRowCount(0);
    startWorker(kPopupText, true,
                [this, path](std::stop_token stop, const WorkerRelay::Handle& relay) {
                    // Filled by the worker and moved into gen_ by the posted call; the worker does
                    // not touch the rows after posting.
                    auto rows = std::make_shared<std::vector<HexRecordRow>>();
                    const gen::HexLoadOutcome outcome = gen::loadConfigHexFile(
                        path, *rows,
                        [this, &relay](int permille) {
                            // The callback borrows the relay only for the length of the load,
                            // while the posted call carries its own copy of the value and reads
                            // popup_ on the window's thread.
                            relay.post([this, permille] {
                                if (popup_ != nullptr) {
                                    popup_->progress()->setValue(permille);
                                }
                            });
                        },
                        stop);
                    // A stopped load reports nothing. The list is filled again in each case, so it
                    // agrees with whatever the image now holds.
                    relay.post([this, rows, outcome] {
                        if (outcome.ok) {
                            gen_->setRows(std::move(*rows));
                        } else if (!outcome.stopped) {
                            showMessage(QString::fromStdString(outcome.error));
                        }
                        fillHexList();
                        scrollToConfigRows();
                    });
                });
}

void CHexGenerator::loadConf() {
    if (workerActive()) {
        return;
    }
    const auto file = fileChooser ? fileChooser(this, kConFilter, "con", lastPath_) : std::nullopt;
    if (!file) {
        return;
    }
    lastPath_ = *file;
    const std::filesystem::path path = file->toStdString();
    startWorker(kPopupText, false,
                [this, path, cells = gen_->cells()](std::stop_token stop,
                                                    const WorkerRelay::Handle& relay) mutable {
                    gen::ConLoadReport report;
                    std::string error;
                    const bool ok = gen::loadConFile(path, cells, &report, &error);
                    // The pause is spent on the worker, so the window keeps painting while the
                    // popup stays up.
                    sleepFor(stop, gen::kConLoadPause);
                    relay.post([this, ok, cells, error] {
                        if (!ok) {
                            showMessage(QString::fromStdString(error));
                            return;
                        }
                        // Only the items change here; the image gets the new values with the next
                        // "<<" or "Write(I2C)".
                        gen_->setCells(cells);
                        fillItemLists();
                    });
                });
}

void CHexGenerator::writeI2c() {
    if (workerActive()) {
        return;
    }
    // A list without configuration rows still writes the values applied last; a value that
    // does not encode writes nothing, the target would get what the lists do not show.
    const gen::ApplyResult r = applyConfiguration();
    if (!r.ok) {
        showMessage(QString::fromStdString(r.message));
        // A failure tied to an item ends the write here. One without an item has shown its
        // message, and the write goes on.
        if (r.item >= 0) {
            return;
        }
    }
    // The plan and the slave address are copied before the start, so edits made during the write
    // cannot change it halfway.
    const std::vector<gen::RegisterWrite> plan = gen_->writePlan();
    const uint32_t slave = core_.settings.slaveAddress.load();
    // The worker reaches the application, never this window, which may close meanwhile.
    startWorker(kPopupText, true,
                [this, &core = core_, plan, slave, observer = observerFor(relay_.handle())](
                    std::stop_token stop, const WorkerRelay::Handle& relay) {
                    gen::PollLoopTargetLink link(core.link, core.poll);
                    gen::ConfigFlowTiming timing;
                    timing.pendingLimit = kPendingLimit;
                    const gen::ConfigWriteOutcome outcome =
                        gen::runConfigWrite(link, plan, slave, observer, stop, timing);
                    // A write that was stopped is no failure to report: the stop comes from
                    // closing the window or from the worker slot.
                    if (!outcome.ok && !outcome.stopped) {
                        relay.post([this, error = outcome.error] {
                            showMessage(QString::fromStdString(error));
                        });
                    }
                });
}

void CHexGenerator::configErase() {
    if (workerActive()) {
        return;
    }
    // Everything the erase needs is read now, on the window's thread, so a setting changed later
    // does not affect a running erase.
    gen::EraseSettings settings;
    settings.slaveAddress = core_.settings.slaveAddress.load();
    settings.deviceCode = chipModelAt(core_.settings.chipModelIndex.load()).deviceCode;
    settings.pollCommand =
        BuildPollCommand(core_.controls.readText(), core_.link.protocolMode(),
                         settings.slaveAddress, core_.settings.i2cReadByteCount.load())
            .poll;
    // The core is captured as a reference of its own, not through "this", because the window may
    // be gone while the erase still runs. Progress and status reach the popup through the observer
    // alone.
    startWorker(kPopupText, false,
                [&core = core_, settings, observer = observerFor(relay_.handle())](
                    std::stop_token stop, const WorkerRelay::Handle&) {
                    gen::PollLoopTargetLink link(core.link, core.poll);
                    ConnectionIspPort port(core);
                    gen::runConfigErase(link, port, settings, observer, stop);
                });
}

// Runs one operation at a time, whichever window asks. If a worker is still active it returns
// false before touching the popup, busy_ or the stop source.
bool CHexGenerator::startWorker(const QString& message, bool showProgress, Work work) {
    if (workerActive()) {
        return false;
    }
    busy_ = true;
    popup_ = new CMessagePopup(message, this);
    popup_->showProgress(showProgress);
    popup_->open();
    stop_ = std::stop_source();
    // Raised before the start, so a second request cannot slip in between; the worker lowers it as
    // its last act.
    ++gActiveWorkers;
    core_.workers.start(kSlotConfigGenerator, [this, relay = relay_.handle(), own = stop_,
                                               work = std::move(work)](std::stop_token slotStop) {
        // Either the slot's stop or the window's own ends up in the single token that the work
        // receives.
        std::stop_callback forward(slotStop, [&own] { own.request_stop(); });
        work(own.get_token(), relay);
        // Posted after whatever the work has posted itself, so the popup closes behind the results
        // and not ahead of them.
        relay.post([this] { finishWorker(); });
        --gActiveWorkers;
    });
    return true;
}

void CHexGenerator::finishWorker() {
    if (popup_ != nullptr) {
        popup_->finish();
        popup_->deleteLater();
        // Posted reports test this pointer before using the popup, so it must be cleared along
        // with the deletion.
        popup_ = nullptr;
    }
    busy_ = false;
    // Emitted for success and failure alike; a listener learns only that the operation is over.
    emit operationFinished();
}

gen::ConfigFlowObserver CHexGenerator::observerFor(const WorkerRelay::Handle& relay) {
    gen::ConfigFlowObserver o;
    // The three callbacks run on the worker and hold their own copies of the relay handle, since
    // the observer outlives this call. Whether the popup still exists is checked in the posted
    // part, on the window's thread.
    o.status = [this, relay](const std::string& text) {
        relay.post([this, text] {
            if (popup_ != nullptr) {
                popup_->messageLabel()->setText(QString::fromStdString(text));
            }
        });
    };
    o.range = [this, relay](int low, int high) {
        relay.post([this, low, high] {
            if (popup_ != nullptr) {
                popup_->progress()->setRange(low, high);
            }
        });
    };
    o.progress = [this, relay](int position) {
        relay.post([this, position] {
            if (popup_ != nullptr) {
                popup_->progress()->setValue(position);
            }
        });
    };
    return o;
}

// Enter and Escape are swallowed, since QDialog would press a default button or dismiss the
// window, and unsaved edits would be lost with it.
void CHexGenerator::keyPressEvent(QKeyEvent* event) {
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

bool CHexGenerator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // One list's resize refits all four. Setting a column width leaves the list's own size
        // alone, so this does not trigger itself again, and the event still goes on to the list.
        fitFlexibleColumns();
    }
    return QDialog::eventFilter(watched, event);
}

void CHexGenerator::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Fits the columns to the sizes the lists have when the window is shown, whatever they were
    // during construction.
    fitFlexibleColumns();
}

// Constructed at program start, this object ties the tool kind to a factory that makes a new
// window on each call.
static RegisterToolWindow reg{ToolKind::HexSource, [](ToolContext& ctx, QWidget* parent) {
                                  return new CHexGenerator(ctx.core, parent);
                              }};

} // namespace orvix::gui
