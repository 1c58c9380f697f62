/*
 * Holds the SQL that the local SQLite file and the PostgreSQL server have in common: the schema,
 * inserting a record, the lookups, the export and the report. A store supplies exec() and the few
 * pieces that differ, and the rest is built on those. prepareSchema() has to succeed before the
 * other calls can count on their table. Values travel as text in both directions: insert() turns a
 * record into numbered parameters and recordFromRow() turns a row back, both bound to the order of
 * kRecordColumns. Reports are counted here in memory from plain rows, not by the database.
 */
#include "core/production/RecordStore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace orvix::production {
namespace {

constexpr const char* kTable = "production_record";

std::string text(const SqlRow& row, size_t i) {
    return i < row.size() && row[i] ? std::string(*row[i]) : std::string();
}

template <typename T> std::optional<T> number(const SqlRow& row, size_t i) {
    if (i >= row.size() || !row[i]) {
        return std::nullopt;
    }
    T v{};
    const auto sv = *row[i];
    const auto [p, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), v);
    if (ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

template <typename T> T numberOr(const SqlRow& row, size_t i, T def) {
    return number<T>(row, i).value_or(def);
}

std::string ringConText(const std::vector<uint8_t>& v) {
    std::string out;
    char buf[4];
    for (uint8_t b : v) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += buf;
    }
    return out;
}

// Reads what ringConText() writes. The blank between values is needed, as 0AFF would be read as
// one number above 0xFF. The first bad value ends the reading and the bytes before it are kept: 0A
// FF 1FF 02 gives 0A and FF.
std::vector<uint8_t> ringConBytes(std::string_view t) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < t.size()) {
        unsigned v = 0;
        const auto [p, ec] = std::from_chars(t.data() + pos, t.data() + t.size(), v, 16);
        if (ec != std::errc() || v > 0xFF) {
            break;
        }
        out.push_back(static_cast<uint8_t>(v));
        pos = static_cast<size_t>(p - t.data());
        while (pos < t.size() && t[pos] == ' ') {
            ++pos;
        }
    }
    return out;
}

// Even an empty string becomes a value rather than NULL, because the text columns it fills are NOT
// NULL.
std::optional<std::string> opt(const std::string& s) {
    return s;
}

template <typename T> std::optional<std::string> optNum(std::optional<T> v) {
    if (!v) {
        return std::nullopt;
    }
    return std::to_string(*v);
}

std::string hourKey(int64_t hour) {
    return formatRecordTime(hour * 3600000, 0).substr(0, 13) + ":00Z";
}

// Units and first passes take only first tries. One unit that passes at once and another that
// fails and then passes on its second try make 3 records, 2 passes, 1 fail, 2 units and 1 first
// pass, so a yield of 0.5.
void count(ReportCounts& c, bool pass, int tries) {
    ++c.records;
    (pass ? c.pass : c.fail) += 1;
    if (tries == 1) {
        ++c.units;
        c.firstPass += pass ? 1 : 0;
    }
}

// Follows the map's key order, which is what sorts the report's groups. The counts are moved out,
// so their key texts must be set before this call.
template <typename Map> std::vector<ReportCounts> values(Map& m) {
    std::vector<ReportCounts> out;
    out.reserve(m.size());
    for (auto& [key, c] : m) {
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

// recordFromRow() reads these columns by position, 0 to 17, and insert() lists its parameters in
// the same order, so a change here has to be made in all three places.
const char* const kRecordColumns =
    "record_id, time_ms, utc_offset_min, station, access_level, chip, operation, image_file, "
    "image_size, image_checksum, image_sha256, serial, pass, failed_step, status_text, ring_con, "
    "tries, duration_ms";

// With a serial number, station, chip and image are left out, so runs of one unit at two stations
// share a key such as write|s|A17. Without one, the key is made from station, chip and image
// instead. The operation is part of both forms, and the s or i keeps them apart.
std::string unitKey(const ProductionRecord& r) {
    std::string key(operationName(r.operation));
    if (r.serial) {
        return key + "|s|" + *r.serial;
    }
    return key + "|i|" + r.station + "|" + r.chip + "|" + r.imageFile + "|" + r.imageSha256;
}

ProductionRecord recordFromRow(const SqlRow& row) {
    ProductionRecord r;
    r.id = text(row, 0);
    r.timeUtcMs = numberOr<int64_t>(row, 1, 0);
    r.utcOffsetMinutes = numberOr<int>(row, 2, 0);
    r.station = text(row, 3);
    r.accessLevel = numberOr<int>(row, 4, 0);
    r.chip = text(row, 5);
    r.operation = operationFromName(text(row, 6)).value_or(Operation::Write);
    r.imageFile = text(row, 7);
    r.imageSize = number<uint64_t>(row, 8);
    r.imageChecksum = number<uint32_t>(row, 9);
    r.imageSha256 = text(row, 10);
    if (row.size() > 11 && row[11]) {
        r.serial = std::string(*row[11]);
    }
    r.pass = numberOr<int>(row, 12, 0) != 0;
    r.failedStep = text(row, 13);
    r.statusText = text(row, 14);
    r.ringCon = ringConBytes(text(row, 15));
    r.tries = numberOr<int>(row, 16, 1);
    r.durationMs = numberOr<int64_t>(row, 17, 0);
    return r;
}

bool RecordStore::transaction(const std::function<bool(std::string&)>& body, std::string& error) {
    if (!exec(beginSql(), {}, {}, error)) {
        return false;
    }
    if (!body(error)) {
        std::string ignored;
        exec("ROLLBACK", {}, {}, ignored);
        return false;
    }
    if (!exec("COMMIT", {}, {}, error)) {
        // A failed COMMIT can leave the transaction open, as SQLite does when the file is busy,
        // and the next begin would then fail. The rollback's own message is dropped so that the
        // first reason reaches the caller.
        std::string ignored;
        exec("ROLLBACK", {}, {}, ignored);
        return false;
    }
    return true;
}

// record_id is UNIQUE because insert() relies on that to skip duplicates, and seq gives records of
// the same millisecond an order. The checksum is a BIGINT since an unsigned 32-bit value can
// exceed PostgreSQL's signed INTEGER. The sent column and its index exist only in the local file.
bool RecordStore::prepareSchema(bool local, std::string& error) {
    return transaction(
        [&](std::string& err) {
            // An empty string means that the store has no lock statement. The lock has to come
            // before the version is read, or two stations starting at once could both find none.
            if (*schemaLockSql() && !exec(schemaLockSql(), {}, {}, err)) {
                return false;
            }
            if (!exec("CREATE TABLE IF NOT EXISTS orvix_schema_version (version INTEGER NOT NULL)",
                      {}, {}, err)) {
                return false;
            }
            std::optional<int> version;
            // max() over an empty table still returns one row, holding NULL, so version stays
            // unset for a new database and the table is created below.
            if (!exec(
                    "SELECT max(version) FROM orvix_schema_version", {},
                    [&](const SqlRow& row) { version = number<int>(row, 0); }, err)) {
                return false;
            }
            if (version && *version > kSchemaVersion) {
                err = name() + ": the database has schema version " + std::to_string(*version) +
                      ", newer than this program knows (" + std::to_string(kSchemaVersion) + ")";
                return false;
            }
            if (version && *version == kSchemaVersion) {
                return true;
            }
            // Version 1: the record table and the indexes that the lookups and the report use.
            const std::string create =
                std::string("CREATE TABLE IF NOT EXISTS ") + kTable + " (seq " + sequenceType() +
                " PRIMARY KEY, record_id TEXT NOT NULL UNIQUE, time_ms BIGINT NOT NULL, "
                "utc_offset_min INTEGER NOT NULL, station TEXT NOT NULL, access_level INTEGER "
                "NOT NULL, chip TEXT NOT NULL, operation TEXT NOT NULL, image_file TEXT NOT NULL, "
                "image_size BIGINT, image_checksum BIGINT, image_sha256 TEXT NOT NULL, serial "
                "TEXT, pass INTEGER NOT NULL, failed_step TEXT NOT NULL, status_text TEXT NOT "
                "NULL, ring_con TEXT NOT NULL, tries INTEGER NOT NULL, duration_ms BIGINT NOT "
                "NULL, unit_key TEXT NOT NULL" +
                (local ? ", sent INTEGER NOT NULL DEFAULT 0" : "") + ")";
            // The version row goes in within the same transaction as the table and indexes, so a
            // failure partway leaves no version behind that promises a full schema.
            const std::vector<std::string> statements = {
                create,
                // The report reads only this index: one pass over the time range.
                std::string("CREATE INDEX IF NOT EXISTS production_record_report ON ") + kTable +
                    " (time_ms, pass, tries, chip, station, failed_step, status_text)",
                std::string("CREATE INDEX IF NOT EXISTS production_record_serial ON ") + kTable +
                    " (serial, pass)",
                std::string("CREATE INDEX IF NOT EXISTS production_record_unit ON ") + kTable +
                    " (unit_key, seq)",
                local ? std::string("CREATE INDEX IF NOT EXISTS production_record_outbox ON ") +
                            kTable + " (sent, seq)"
                      : std::string(),
                "INSERT INTO orvix_schema_version (version) VALUES (" +
                    std::to_string(kSchemaVersion) + ")",
            };
            for (const auto& sql : statements) {
                if (!sql.empty() && !exec(sql, {}, {}, err)) {
                    return false;
                }
            }
            return true;
        },
        error);
}

// A nullopt for sent leaves that column out of the statement, as the server's table has none. A
// record_id that is already present adds no row and is no error, so the same record may be
// inserted twice.
bool RecordStore::insert(const ProductionRecord& r, std::optional<bool> sent, std::string& error) {
    SqlParams p = {opt(r.id),
                   std::to_string(r.timeUtcMs),
                   std::to_string(r.utcOffsetMinutes),
                   opt(r.station),
                   std::to_string(r.accessLevel),
                   opt(r.chip),
                   std::string(operationName(r.operation)),
                   opt(r.imageFile),
                   optNum(r.imageSize),
                   optNum(r.imageChecksum),
                   opt(r.imageSha256),
                   r.serial,
                   std::string(r.pass ? "1" : "0"),
                   opt(r.failedStep),
                   opt(r.statusText),
                   ringConText(r.ringCon),
                   std::to_string(r.tries),
                   std::to_string(r.durationMs),
                   unitKey(r)};
    std::string sql = std::string("INSERT INTO ") + kTable + " (" + kRecordColumns + ", unit_key" +
                      (sent ? ", sent" : "") + ") VALUES (";
    if (sent) {
        p.push_back(std::string(*sent ? "1" : "0"));
    }
    // The placeholders are numbered from the parameters themselves, 19 without sent and 20 with
    // it, so each parameter must stand where its column does in the list.
    for (size_t i = 1; i <= p.size(); ++i) {
        sql += (i > 1 ? ", $" : "$") + std::to_string(i);
    }
    sql += ") ON CONFLICT (record_id) DO NOTHING";
    return exec(sql, p, {}, error);
}

// Appends to params and numbers each condition by the new size, so the clause must be run with
// these same params. A start time and a chip give WHERE time_ms >= $1 AND chip = $2, and an empty
// filter gives no clause. A serial that is set but empty still filters, unlike an empty station or
// chip.
std::string whereClause(const ProductionFilter& f, SqlParams& params) {
    std::string where;
    const auto add = [&](const char* cond, std::string value) {
        params.push_back(std::move(value));
        where += (where.empty() ? " WHERE " : " AND ") + std::string(cond) + " $" +
                 std::to_string(params.size());
    };
    if (f.sinceMs) {
        add("time_ms >=", std::to_string(*f.sinceMs));
    }
    if (f.untilMs) {
        add("time_ms <", std::to_string(*f.untilMs));
    }
    if (!f.station.empty()) {
        add("station =", f.station);
    }
    if (!f.chip.empty()) {
        add("chip =", f.chip);
    }
    if (f.operation) {
        add("operation =", std::string(operationName(*f.operation)));
    }
    if (f.serial) {
        add("serial =", *f.serial);
    }
    return where;
}

// A PASS in any operation counts, not only in a write. With no matching row the value stays false.
LogAnswer<bool> storeHasPass(RecordStore& s, const std::string& serial) {
    LogAnswer<bool> a;
    s.exec(
        std::string("SELECT 1 FROM ") + kTable + " WHERE serial = $1 AND pass = 1 LIMIT 1",
        {serial}, [&](const SqlRow&) { a.value = true; }, a.error);
    return a;
}

std::string storeRecords(RecordStore& s, const ProductionFilter& f, std::optional<size_t> limit,
                         bool newestFirst,
                         const std::function<void(const ProductionRecord&)>& row) {
    SqlParams params;
    // seq settles the order of records with the same time, so that the one inserted last counts as
    // the newest.
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM " + kTable +
                      whereClause(f, params) + " ORDER BY time_ms" +
                      (newestFirst ? " DESC, seq DESC" : ", seq");
    if (limit) {
        sql += " LIMIT " + std::to_string(*limit);
    }
    std::string error;
    s.exec(
        sql, params, [&](const SqlRow& r) { row(recordFromRow(r)); }, error);
    return error;
}

LogAnswer<ProductionReport> storeReport(RecordStore& s, const ProductionFilter& f) {
    LogAnswer<ProductionReport> a;
    SqlParams params;
    const std::string sql =
        std::string("SELECT time_ms, pass, tries, chip, station, failed_step, status_text FROM ") +
        kTable + whereClause(f, params);
    std::map<int64_t, ReportCounts> hours;
    std::map<std::string, ReportCounts, std::less<>> chips;
    std::map<std::string, ReportCounts, std::less<>> stations;
    std::map<std::pair<std::string, std::string>, int64_t> failures;
    std::map<int, int64_t> tries;
    const auto group = [](auto& m, std::string_view key) -> ReportCounts& {
        auto it = m.find(key);
        if (it == m.end()) {
            it = m.emplace(std::string(key), ReportCounts{}).first;
            it->second.key = std::string(key);
        }
        return it->second;
    };
    ProductionReport& rep = a.value;
    const bool ok = s.exec(
        sql, params,
        [&](const SqlRow& row) {
            const int64_t t = numberOr<int64_t>(row, 0, 0);
            const bool pass = numberOr<int>(row, 1, 0) != 0;
            const int n = numberOr<int>(row, 2, 1);
            count(rep.total, pass, n);
            // Rounds down before 1970 too: -1 ms gives hour -1, where plain division would give 0
            // and mix it with the first hour after.
            const int64_t hour = t >= 0 ? t / 3600000 : (t - 3599999) / 3600000;
            count(hours[hour], pass, n);
            count(group(chips, row[3].value_or("")), pass, n);
            count(group(stations, row[4].value_or("")), pass, n);
            ++tries[n];
            if (!pass) {
                ++failures[{text(row, 5), text(row, 6)}];
            }
        },
        a.error);
    if (!ok) {
        return a;
    }
    for (auto& [hour, c] : hours) {
        c.key = hourKey(hour);
    }
    rep.perHour = values(hours);
    rep.perChip = values(chips);
    rep.perStation = values(stations);
    for (const auto& [n, c] : tries) {
        rep.tries.push_back({n, c});
    }
    for (const auto& [k, c] : failures) {
        rep.failures.push_back({k.first, k.second, c});
    }
    // The map left the failures sorted by step and status text, and the stable sort keeps that
    // order among equal counts.
    std::stable_sort(rep.failures.begin(), rep.failures.end(),
                     [](const auto& x, const auto& y) { return x.count > y.count; });
    return a;
}

// Both counts are cast before dividing, as 1 / 2 in integers would give 0 instead of 0.5.
double ReportCounts::firstPassYield() const {
    return units == 0 ? 0.0 : static_cast<double>(firstPass) / static_cast<double>(units);
}

} // namespace orvix::production
