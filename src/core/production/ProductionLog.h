#pragma once
// The station's production log: the one entry both front ends use to keep, look up and report
// production records.
//
// Records go to a SQLite file beside the settings (the default) or to the line's PostgreSQL
// server. With a server, the local SQLite file is the outbox: each record is written there first
// and sent in order, exactly once, whenever the server answers. A record that cannot be written
// anywhere stays in memory until it can be, or until the log is closed. Writing never blocks the
// caller of submit() and never changes a run's result.
//
// Thread safety: every member may be called from any thread. submit(), pendingCount(),
// statusText() and the listener calls never wait for a database; hasPass(), latest() and
// report() do (on their own connection) and belong on a worker, never on a UI thread.
#include "core/production/ProductionRecord.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvix {
class SettingsStore;
}

namespace orvix::production {

// Environment variable with a connection string; overrides the setting, --db overrides both.
inline constexpr const char* kDbEnvVar = "ORVIX_DB";
// The default SQLite file, beside the settings file.
inline constexpr const char* kDefaultDbFileName = "production.db";

struct ProductionLogConfig {
    // The local SQLite file (the store itself, or the outbox when `server` is set).
    std::filesystem::path localPath;
    // A PostgreSQL connection string ("postgresql://..." or "host=... dbname=..."); empty for
    // SQLite only. A value that is a file path (no "=" and no "://") names the SQLite file
    // instead.
    std::string server;
    // This station's name; the host name when the setting is empty.
    std::string station;
};

// The configuration from the settings store, ORVIX_DB and a command line's --db (in rising
// precedence; an empty optional means "not given").
ProductionLogConfig configFromSettings(SettingsStore& settings,
                                       const std::optional<std::string>& dbOverride = {});

// A connection string with its password replaced by "****", for every message.
std::string maskConnection(const std::string& connection);

struct ProductionFilter {
    std::optional<int64_t> sinceMs; // time >= since (ms since 1970 UTC)
    std::optional<int64_t> untilMs; // time < until
    std::string station;            // empty: every station
    std::string chip;               // empty: every chip
    std::optional<Operation> operation;
    std::optional<std::string> serial;
};

// Counts of one group (the whole range, one hour, one chip or one station).
struct ReportCounts {
    std::string key; // hour "2026-12-13T14:00Z", chip or station; empty for the total
    int64_t records = 0;
    int64_t pass = 0;
    int64_t fail = 0;
    // Units: first tries (records with tries == 1). First-pass yield: the share of first tries
    // that passed, 0..1 (0 when there were none).
    int64_t units = 0;
    int64_t firstPass = 0;
    double firstPassYield() const;
};

struct ReportFailure {
    std::string step;
    std::string statusText;
    int64_t count = 0;
};

struct ReportTries {
    int tries = 0;
    int64_t records = 0;
};

struct ProductionReport {
    ReportCounts total;
    std::vector<ReportFailure> failures; // most frequent first
    std::vector<ReportTries> tries;      // by number of tries, rising
    std::vector<ReportCounts> perHour;   // by UTC hour, rising
    std::vector<ReportCounts> perChip;   // by name
    std::vector<ReportCounts> perStation;
};

// A lookup's answer: `error` is set (and the value meaningless) when the database could not be
// asked.
template <typename T> struct LogAnswer {
    T value{};
    std::string error;
    bool ok() const { return error.empty(); }
};

class ProductionLog {
public:
    // Opens the stores and starts the writer thread. Never fails: a store that cannot be opened
    // is tried again with each record, and statusText() says why records are pending.
    explicit ProductionLog(ProductionLogConfig config);
    // close().
    ~ProductionLog();
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    const ProductionLogConfig& config() const;
    // Where records go, password masked: the SQLite path, or the server and the outbox path.
    std::string describe() const;

    // Queues the record (fills id, station and time when empty) and returns at once.
    void submit(ProductionRecord record);
    // A sink for the tools that adds the serial number and access level that `extra` gives at
    // the moment of the call (may be empty) and submits.
    RecordSink sink(std::function<void(ProductionRecord&)> extra = {});

    // Records not yet in their final store: still in memory, or (with a server) still in the
    // outbox.
    size_t pendingCount() const;
    // Empty while every store takes its records (records merely in flight are not news);
    // otherwise "1 record pending: <reason>" / "<n> records pending: <reason>", where the reason
    // names the store (password masked) and what went wrong.
    std::string statusText() const;

    // Waits until nothing is pending or `limit` has passed; true when nothing is pending.
    // For tests and for a command line that ends after one run.
    bool flush(std::chrono::milliseconds limit);
    // Asks the writer to try the stores now instead of at its next retry.
    void retryNow();

    // Tells `fn` (on the writer thread) whenever records were stored or the pending state
    // changed. Returns an id for removeListener. The listener must return quickly.
    int addListener(std::function<void()> fn);
    void removeListener(int id);

    // Whether a PASS is recorded for the serial (in memory, the local file or the server).
    LogAnswer<bool> hasPass(const std::string& serial);
    // The newest records matching the filter, newest first.
    LogAnswer<std::vector<ProductionRecord>> latest(const ProductionFilter& filter, size_t limit);
    // Every record matching the filter, oldest first, handed to `row` one at a time.
    std::string exportRecords(const ProductionFilter& filter,
                              const std::function<void(const ProductionRecord&)>& row);
    LogAnswer<ProductionReport> report(const ProductionFilter& filter);

    // Stops the writer after one last try to write what is pending. Returns the message for
    // records still not written ("<n> production records not written: <reason>") and, with a
    // server, for those still waiting in the outbox (sent at the next start); empty when all
    // were written. Later submits are dropped.
    std::string close();

    // Seconds between tries of a store that failed.
    static constexpr std::chrono::milliseconds kRetryInterval{2000};

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvix::production
