/*
 * Keeps a table, a counts line and an hourly chart in step with the production log. Filter edits,
 * log notices and a change of log all lead to refresh(), which copies the filters, runs the
 * queries through askLog and hands the Answer to show(). asking_ and askAgain_ keep one question
 * out at a time and fold later requests into one repeat. applySettings() stores the station name
 * and connection and has StationLog reopen the log, whose logChanged signal leads back through
 * bindLog() to refresh().
 */
#include "gui/production/ProductionLogDlg.h"

#include "core/app/AppCore.h"
#include "core/settings/ProductionSetting.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/ToolWindows.h"
#include "gui/production/StationLog.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvix::gui {

namespace {

using production::ProductionRecord;

constexpr const char* kResultAll = "All";
constexpr const char* kResultPass = "PASS";
constexpr const char* kResultFail = "FAIL";
constexpr const char* kOperationAll = "All";
// The last percent sign has no digit after it, so QString::arg leaves it in the text.
constexpr const char* kCountsText = "Today: %1 units, %2 PASS, %3 FAIL, first-pass yield %4 %";
constexpr const char* kNoPasswordInSettings =
    "A database password is not kept in the settings: give it in ~/.pgpass (or PGPASSFILE).";
// QColor::fromRgb reads these as 0xRRGGBB, so PASS is shown in blue and FAIL in red.
constexpr uint32_t kPassColour = 0x0000FF;
constexpr uint32_t kFailColour = 0xFF0000;

// Time spans of the table, in seconds back from now; 0 = every record, -1 = since midnight.
struct Span {
    const char* name;
    qint64 seconds;
};
// The first entry is the span the window opens with, because a QComboBox selects the first item it
// is given.
constexpr Span kSpans[] = {
    {"Today", -1}, {"Last hour", 3600}, {"Last 24 hours", 86400}, {"Last 7 days", 7 * 86400},
    {"All", 0},
};

// The order must follow the Column enum. A column added there without a text here would leave a
// null pointer in the array.
const char* const kHeaders[CProductionLogDlg::ColCount] = {
    "Time",  "Station",     "Chip",   "Operation", "Serial",       "Result",
    "Tries", "Failed step", "Status", "Image",     "Duration (ms)"};

// The local day's start on the same UTC millisecond scale as the filter bounds. startOfDay() gives
// the first moment that exists when a clock change skips midnight.
qint64 midnightMs() {
    return QDate::currentDate().startOfDay().toMSecsSinceEpoch();
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

YieldChart::YieldChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(120);
}

void YieldChart::setBars(std::vector<Bar> bars) {
    bars_ = std::move(bars);
    update();
}

void YieldChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    // One text line is kept free above the plot for the unit counts and one below it for the
    // hours; the left margin fits the widest percentage label.
    const int labelHeight = fm.height() + 2;
    const QRect plot =
        rect().adjusted(fm.horizontalAdvance("100%") + 6, labelHeight, -4, -labelHeight);
    p.setPen(Qt::lightGray);
    for (int pct : {0, 50, 100}) {
        // Y grows downwards, so the percentage is taken off the bottom edge: in a plot 200 pixels
        // high, the 50% line lies 100 pixels above it.
        const int y = plot.bottom() - plot.height() * pct / 100;
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::darkGray);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1%").arg(pct));
        p.setPen(Qt::lightGray);
    }
    // The grid is drawn even without data. Leaving here also keeps the division below from
    // dividing by zero bars.
    if (bars_.empty() || plot.width() <= 0) {
        return;
    }
    // Whole pixels per hour: 430 pixels and 24 bars give slots of 17, and the 22 pixels left over
    // stay blank at the right.
    const int slot = std::max(1, plot.width() / static_cast<int>(bars_.size()));
    for (size_t i = 0; i < bars_.size(); ++i) {
        const Bar& b = bars_[i];
        const int x = plot.left() + static_cast<int>(i) * slot;
        // The clamp keeps the bar inside the plot whatever yield it is given.
        const int h = static_cast<int>(plot.height() * std::clamp(b.yield, 0.0, 1.0));
        // The bar fills about the middle two thirds of its slot: a slot of 18 pixels puts it 3
        // pixels in and makes it 12 wide.
        const QRect bar(x + slot / 6, plot.bottom() - h, std::max(1, slot * 2 / 3), h);
        p.fillRect(bar, b.yield >= 0.95 ? QColor(0, 160, 0) : QColor(200, 120, 0));
        p.setPen(Qt::black);
        p.drawText(QRect(x, plot.bottom() + 1, slot, labelHeight), Qt::AlignHCenter, b.hour);
        p.drawText(QRect(x, plot.bottom() - h - labelHeight, slot, labelHeight),
                   Qt::AlignHCenter | Qt::AlignBottom, QString::number(b.units));
    }
}

// Everything one refresh shows, gathered before show() runs so that the window need not call the
// log itself. The two queries carry their own errors, so one can fail while the other is still
// shown.
struct CProductionLogDlg::Answer {
    production::LogAnswer<std::vector<ProductionRecord>> records;
    production::LogAnswer<production::ProductionReport> day;
    std::string where;
    std::string pending;
};

CProductionLogDlg::CProductionLogDlg(StationLog& station, SettingsStore& store, QWidget* parent)
    : QDialog(parent), stationLog_(station), store_(store) {
    setWindowTitle(kTitle);
    // Closing the window destroys it, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Must exist before bindLog(), which calls it at once. The controls must be there too, since
    // the first refresh reads the filters.
    notices_ = std::make_unique<LogNotices>(this, [this] { refresh(); });
    buildControls();
    connect(&stationLog_, &StationLog::logChanged, this, &CProductionLogDlg::bindLog);
    bindLog();
}

// Defined here because the header only declares LogNotices, and unique_ptr needs the complete type
// to delete it.
CProductionLogDlg::~CProductionLogDlg() = default;

void CProductionLogDlg::buildControls() {
    station_ = new QLineEdit(this);
    chip_ = new QLineEdit(this);
    serial_ = new QLineEdit(this);
    result_ = new QComboBox(this);
    // refresh() compares the index, not the text: 1 keeps passed records and 2 keeps failed ones,
    // so the order matters.
    for (const char* r : {kResultAll, kResultPass, kResultFail}) {
        result_->addItem(r);
    }
    span_ = new QComboBox(this);
    for (const Span& s : kSpans) {
        span_->addItem(s.name, QVariant::fromValue(s.seconds));
    }
    auto* operation = new QComboBox(this);
    // The combo has no member; tableFilter() finds it by this name, so the two strings must stay
    // equal.
    operation->setObjectName(QStringLiteral("operationFilter"));
    operation->addItem(kOperationAll);
    for (auto op : {production::Operation::Write, production::Operation::RingCal,
                    production::Operation::RingRead, production::Operation::ConJudge}) {
        // The item text is also the value: tableFilter() turns it back into an operation with
        // operationFromName().
        operation->addItem(text(std::string(production::operationName(op))));
    }

    auto* filters = new QGroupBox(QStringLiteral("Filter"), this);
    auto* fl = new QGridLayout(filters);
    const auto add = [&](int col, const char* label, QWidget* w) {
        fl->addWidget(new QLabel(QString::fromLatin1(label), filters), 0, col);
        fl->addWidget(w, 1, col);
    };
    add(0, "Station", station_);
    add(1, "Chip", chip_);
    add(2, "Operation", operation);
    add(3, "Result", result_);
    add(4, "Time", span_);
    add(5, "Serial", serial_);

    table_ = new QTableWidget(0, ColCount, this);
    for (int c = 0; c < ColCount; ++c) {
        table_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(kHeaders[c])));
    }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    counts_ = new QLabel(this);
    QFont big = counts_->font();
    big.setPointSize(big.pointSize() + 2);
    big.setBold(true);
    counts_->setFont(big);
    chart_ = new YieldChart(this);

    auto* settings = new QGroupBox(QStringLiteral("Database"), this);
    auto* sl = new QHBoxLayout(settings);
    stationName_ = new QLineEdit(text(store_.GetSetting(kProductionStationKey, "")), settings);
    stationName_->setPlaceholderText(QStringLiteral("host name"));
    // Only the masked connection reaches the screen. applySettings() relies on this when it
    // decides whether the field was edited.
    database_ = new QLineEdit(
        text(production::maskConnection(store_.GetSetting(kProductionDbKey, ""))), settings);
    database_->setPlaceholderText(QString::fromLatin1(production::kDefaultDbFileName));
    apply_ = new QPushButton(QStringLiteral("&Apply"), settings);
    sl->addWidget(new QLabel(QStringLiteral("Station"), settings));
    sl->addWidget(stationName_, 1);
    sl->addWidget(new QLabel(QStringLiteral("Connection"), settings));
    sl->addWidget(database_, 3);
    sl->addWidget(apply_);
    where_ = new QLabel(this);
    where_->setWordWrap(true);
    where_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filters);
    layout->addWidget(table_, 3);
    layout->addWidget(counts_);
    layout->addWidget(chart_, 1);
    layout->addWidget(settings);
    layout->addWidget(where_);
    resize(900, 640);

    // Connected last, so that filling the combos above starts no refresh while controls are still
    // being made.
    for (QLineEdit* e : {station_, chip_, serial_}) {
        connect(e, &QLineEdit::textChanged, this, &CProductionLogDlg::refresh);
    }
    for (QComboBox* c : {result_, span_, operation}) {
        connect(c, &QComboBox::currentIndexChanged, this, &CProductionLogDlg::refresh);
    }
    connect(apply_, &QPushButton::clicked, this, &CProductionLogDlg::applySettings);
}

// Runs at construction and after each reopen. The listener moves to the current log first, and the
// refresh then replaces what came from the previous one.
void CProductionLogDlg::bindLog() {
    notices_->listenTo(stationLog_.log());
    refresh();
}

// Builds the part of the filter that the log applies itself. Result and serial number are left
// out, because refresh() picks by them afterwards.
production::ProductionFilter CProductionLogDlg::tableFilter() const {
    production::ProductionFilter f;
    f.station = station_->text().trimmed().toStdString();
    f.chip = chip_->text().trimmed().toStdString();
    const auto* operation = findChild<QComboBox*>(QStringLiteral("operationFilter"));
    // Index 0 is "All" and leaves the operation unset.
    if (operation != nullptr && operation->currentIndex() > 0) {
        f.operation = production::operationFromName(operation->currentText().toStdString());
    }
    // With 3600 the bound is 3,600,000 ms before now, worked out afresh at each refresh; -1 gives
    // midnight, and 0 sets no bound.
    const qint64 span = span_->currentData().toLongLong();
    if (span < 0) {
        f.sinceMs = midnightMs();
    } else if (span > 0) {
        f.sinceMs = QDateTime::currentMSecsSinceEpoch() - span * 1000;
    }
    return f;
}

// Ten key strokes during a slow query cost one further query, not ten, since each of them only
// sets askAgain_.
void CProductionLogDlg::refresh() {
    if (asking_) {
        askAgain_ = true; // the answer on its way is already old
        return;
    }
    const auto log = stationLog_.log();
    // Left before asking_ is set; otherwise no answer would ever clear it and later refreshes
    // would be held back.
    if (!log) {
        return;
    }
    asking_ = true;
    askAgain_ = false;
    const production::ProductionFilter filter = tableFilter();
    // The counts and the chart use the same station, chip and operation as the table but start at
    // midnight, so they stay "today" even when the table shows the last hour or everything.
    production::ProductionFilter day = filter;
    day.sinceMs = midnightMs();
    day.untilMs.reset();
    // The widgets are read here and the values captured by copy, because Qt allows widgets to be
    // used only on the GUI thread. The captured shared pointer keeps this log alive if another one
    // replaces it meanwhile.
    const int result = result_->currentIndex();
    const std::string serial = serial_->text().trimmed().toStdString();
    askLog(
        this,
        [log, filter, day, result, serial] {
            Answer a;
            // The limit applies before the picking below: with FAIL chosen and 12 failures among
            // the latest 1000 records, the table shows 12 rows and older failures are not fetched.
            a.records = log->latest(filter, kFetchLimit);
            // The log filters by station, chip, operation and time; the result and a part of a
            // serial number are picked here, off the window's thread.
            auto& rows = a.records.value;
            // Drops what does not match. The serial text may occur anywhere in the number and is
            // case-sensitive; once it is given, records without a serial number go too.
            std::erase_if(rows, [&](const ProductionRecord& r) {
                return (result == 1 && !r.pass) || (result == 2 && r.pass) ||
                       (!serial.empty() &&
                        (!r.serial || r.serial->find(serial) == std::string::npos));
            });
            a.day = log->report(day);
            a.where = log->describe();
            a.pending = log->statusText();
            return a;
        },
        [](CProductionLogDlg& d, Answer a) {
            // Cleared before anything else, since refresh() would otherwise see a question still
            // out and only set askAgain_ again.
            d.asking_ = false;
            d.show(std::move(a));
            // The answer is shown even if it is out of date, and the repeat then reads the filters
            // as they are now.
            if (d.askAgain_) {
                d.refresh();
            }
        });
}

void CProductionLogDlg::show(Answer a) {
    QStringList where{text(a.where)};
    // Each message that is not empty gets its own line below the log's description.
    for (const std::string* e : {&a.pending, &a.records.error, &a.day.error}) {
        if (!e->empty()) {
            where << text(*e);
        }
    }
    where_->setText(where.join('\n'));

    // A failed query leaves the old rows in place while its error stands in the line below; the
    // day's figures further down are treated the same way.
    if (a.records.ok()) {
        const auto& rows = a.records.value;
        table_->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const ProductionRecord& rec = rows[static_cast<size_t>(r)];
            // The cells must stand in the order of the Column enum, because the loop below uses
            // the index as the table column.
            const QString cells[ColCount] = {
                text(production::formatRecordTime(rec.timeUtcMs, rec.utcOffsetMinutes)),
                text(rec.station),
                text(rec.chip),
                text(std::string(production::operationName(rec.operation))),
                rec.serial ? text(*rec.serial) : QString(),
                rec.pass ? kResultPass : kResultFail,
                QString::number(rec.tries),
                text(rec.failedStep),
                text(rec.statusText),
                text(rec.imageFile),
                QString::number(rec.durationMs),
            };
            for (int c = 0; c < ColCount; ++c) {
                // setItem() gives the item to the table, which deletes the one it replaces, so
                // refreshing does not pile up items.
                auto* item = new QTableWidgetItem(cells[c]);
                if (c == ColResult) {
                    item->setForeground(QColor::fromRgb(rec.pass ? kPassColour : kFailColour));
                }
                table_->setItem(r, c, item);
            }
        }
    }
    if (a.day.ok()) {
        const production::ReportCounts& t = a.day.value.total;
        // The arguments fill %1 to %4 in turn. The yield is a fraction: 0.985 becomes "98.5".
        counts_->setText(QString::fromLatin1(kCountsText)
                             .arg(t.units)
                             .arg(t.pass)
                             .arg(t.fail)
                             .arg(t.firstPassYield() * 100.0, 0, 'f', 1));
        std::vector<YieldChart::Bar> bars;
        for (const production::ReportCounts& h : a.day.value.perHour) {
            // The hour's key is parsed as a record time and shown in the local time zone; a key
            // that does not parse is shown as it is.
            const auto ms = production::parseRecordTime(h.key);
            const QString hour =
                ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString("HH") : text(h.key);
            bars.push_back({hour, h.firstPassYield(), h.units});
        }
        chart_->setBars(std::move(bars));
    }
    // Emitted after failed queries as well, so a receiver can't take it as a sign of success.
    emit refreshed();
}

void CProductionLogDlg::applySettings() {
    const std::string station = stationName_->text().trimmed().toStdString();
    const std::string db = database_->text().trimmed().toStdString();
    // The field holds the masked text, so equality with it means the connection was not edited.
    // Storing it then would overwrite the real connection with its masked form.
    const std::string shown = production::maskConnection(store_.GetSetting(kProductionDbKey, ""));
    if (db != shown) {
        // Text that masking would change holds a password. It is refused before anything is
        // stored, so the station name is not saved and the log is not reopened either.
        if (production::maskConnection(db) != db) {
            // The settings file is plain text; libpq finds the password in its own file.
            where_->setText(QString::fromLatin1(kNoPasswordInSettings));
            return;
        }
        store_.PutSetting(kProductionDbKey, db);
    }
    store_.PutSetting(kProductionStationKey, station);
    database_->setText(text(production::maskConnection(db)));
    // Must come after both settings are stored, since the new log takes its configuration from the
    // store.
    stationLog_.reopen();
}

// Runs during static initialisation, before main(). The window gets the StationLog of its frame,
// which it shares with other users of that frame.
static RegisterToolWindow reg{ToolKind::ProductionLog, [](ToolContext& ctx, QWidget* parent) {
                                  return new CProductionLogDlg(StationLog::of(ctx), ctx.core.store,
                                                               parent);
                              }};

} // namespace orvix::gui
