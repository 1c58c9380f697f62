#include "core/production/ProductionLog.h"

#include "core/production/ProductionText.h"
#include "core/production/RecordStore.h"
#include "core/settings/ProductionSetting.h"
#include "core/settings/SettingsStore.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <unordered_map>

namespace orvix::production {
namespace {

// Records sent to the server per read of the outbox.
constexpr int kOutboxBatch = 100;

bool isConnectionString(const std::string& s) {
    return s.find("://") != std::string::npos || s.find('=') != std::string::npos;
}

std::string hostName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') {
        return "localhost";
    }
    return buf;
}

std::string recordsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

} // namespace

std::string maskConnection(const std::string& connection) {
    // "scheme://user:secret@host" and "password=secret" / "password='a secret'" (key=value or
    // URI query), whatever the case of the key.
    static const std::regex userInfo(R"((://[^/@:?#]*:)[^@/?#]*@)");
    static const std::regex keyword(R"(((^|[\s&?])password\s*=\s*)('([^'\\]|\\.)*'?|[^\s&]*))",
                                    std::regex::icase);
    std::string s = std::regex_replace(connection, userInfo, "$1****@");
    return std::regex_replace(s, keyword, "$1****");
}

ProductionLogConfig configFromSettings(SettingsStore& settings,
                                       const std::optional<std::string>& dbOverride) {
    ProductionLogConfig c;
    std::string db = settings.GetSetting(kProductionDbKey, "");
    if (const char* env = std::getenv(kDbEnvVar); env && *env) {
        db = env;
    }
    if (dbOverride) {
        db = *dbOverride;
    }
    c.localPath = settings.path().parent_path() / kDefaultDbFileName;
    if (isConnectionString(db)) {
        c.server = db;
    } else if (!db.empty()) {
        c.localPath = db;
    }
    c.station = settings.GetSetting(kProductionStationKey, "");
    return c;
}

struct ProductionLog::Impl {
    struct Pending {
        ProductionRecord record;
    };

    explicit Impl(ProductionLogConfig c) : config(std::move(c)) {
        if (config.station.empty()) {
            config.station = hostName();
        }
    }

    ProductionLogConfig config;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<ProductionRecord> queue; // accepted, not yet in the local file
    size_t unsent = 0;                  // in the local file, not yet on the server
    std::string localError;
    std::string serverError;
    bool retry = false;
    bool stopping = false;
    bool closed = false;
    size_t dropped = 0;
    std::string closeMessage;

    std::mutex listenerMutex;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;

    // The writer thread's own.
    std::unique_ptr<RecordStore> local;
    std::unique_ptr<RecordStore> server;
    std::unordered_map<std::string, int> runsSincePass;
    std::thread writer;

    bool hasServer() const { return !config.server.empty(); }

    size_t pendingLocked() const { return queue.size() + unsent; }

    void notify() {
        std::vector<std::function<void()>> fns;
        {
            std::lock_guard lock(listenerMutex);
            for (const auto& [id, fn] : listeners) {
                fns.push_back(fn);
            }
        }
        for (const auto& fn : fns) {
            fn();
        }
    }

    // Opens the local file when it is not open; counts what waits in the outbox.
    bool ensureLocal(std::string& error) {
        if (local && local->isOpen()) {
            return true;
        }
        local = makeSqliteStore(config.localPath, false);
        if (!local->open(error)) {
            return false;
        }
        runsSincePass.clear();
        if (hasServer()) {
            size_t n = 0;
            if (!local->exec(
                    "SELECT count(*) FROM production_record WHERE sent = 0", {},
                    [&](const SqlRow& r) { n = std::stoul(std::string(r[0].value_or("0"))); },
                    error)) {
                local->close();
                return false;
            }
            std::lock_guard lock(mutex);
            unsent = n;
        }
        return true;
    }

    // Runs of the unit since its last PASS, from the local file the first time a unit is seen.
    bool triesBefore(const std::string& key, int& runs, std::string& error) {
        if (auto it = runsSincePass.find(key); it != runsSincePass.end()) {
            runs = it->second;
            return true;
        }
        runs = 0;
        return local->exec(
            "SELECT pass, tries FROM production_record WHERE unit_key = $1 ORDER BY seq DESC "
            "LIMIT 1",
            {key},
            [&](const SqlRow& r) {
                const bool pass = r[0].value_or("0") != "0";
                runs = pass ? 0 : std::stoi(std::string(r[1].value_or("0")));
            },
            error);
    }

    // Moves the queue into the local file in order; stops at the first failure.
    bool writeLocal() {
        bool stored = false;
        std::string error;
        while (true) {
            ProductionRecord r;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    localError.clear();
                    break;
                }
                r = queue.front();
            }
            const std::string key = unitKey(r);
            int runs = 0;
            if (!ensureLocal(error) || !triesBefore(key, runs, error) ||
                !(r.tries = runs + 1, local->insert(r, hasServer() ? 0 : 1, error))) {
                if (local) {
                    local->close();
                }
                std::lock_guard lock(mutex);
                localError = error;
                break;
            }
            runsSincePass[key] = r.pass ? 0 : r.tries;
            std::lock_guard lock(mutex);
            queue.pop_front();
            unsent += hasServer() ? 1 : 0;
            localError.clear();
            stored = true;
        }
        return stored;
    }

    // Sends the outbox to the server in order. Each record is committed on the server before it
    // is marked sent; a record sent but not marked (the station stopped in between) is sent
    // again and ignored there for its id.
    bool sendOutbox() {
        bool sent = false;
        std::string error;
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (unsent == 0) {
                    serverError.clear();
                    return sent;
                }
            }
            if (!local || !local->isOpen()) {
                return sent;
            }
            if (!server) {
                server = makePgStore(config.server);
            }
            if (!server->isOpen() && !server->open(error)) {
                break;
            }
            std::vector<std::pair<std::string, ProductionRecord>> batch;
            if (!local->exec(
                    std::string("SELECT seq, ") + kRecordColumns +
                        " FROM production_record WHERE sent = 0 ORDER BY seq LIMIT " +
                        std::to_string(kOutboxBatch),
                    {},
                    [&](const SqlRow& row) {
                        batch.emplace_back(std::string(row[0].value_or("")),
                                           recordFromRow(SqlRow(row.begin() + 1, row.end())));
                    },
                    error)) {
                local->close();
                std::lock_guard lock(mutex);
                localError = error;
                return sent;
            }
            if (batch.empty()) {
                std::lock_guard lock(mutex);
                unsent = 0;
                continue;
            }
            for (const auto& [seq, r] : batch) {
                if (!server->insert(r, std::nullopt, error)) {
                    server->close();
                    std::lock_guard lock(mutex);
                    serverError = error;
                    return sent;
                }
                std::string markError;
                if (!local->exec("UPDATE production_record SET sent = 1 WHERE seq = $1", {seq}, {},
                                 markError)) {
                    local->close();
                    std::lock_guard lock(mutex);
                    localError = markError;
                    return sent;
                }
                sent = true;
                std::lock_guard lock(mutex);
                if (unsent > 0) {
                    --unsent;
                }
                serverError.clear();
            }
        }
        std::lock_guard lock(mutex);
        serverError = error;
        return sent;
    }

    bool hasErrorLocked() const {
        return (!queue.empty() && !localError.empty()) || (unsent > 0 && !serverError.empty());
    }

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            const auto work = [this] {
                return stopping || retry ||
                       (!hasErrorLocked() && (!queue.empty() || (hasServer() && unsent > 0)));
            };
            if (hasErrorLocked()) {
                wake.wait_for(lock, kRetryInterval, work);
            } else {
                wake.wait(lock, work);
            }
            const bool last = stopping;
            retry = false;
            const std::string before = localError + "\n" + serverError;
            lock.unlock();
            bool changed = writeLocal();
            if (hasServer()) {
                changed = sendOutbox() || changed;
            }
            lock.lock();
            changed = changed || before != localError + "\n" + serverError;
            if (changed) {
                lock.unlock();
                notify();
                lock.lock();
            }
            idle.notify_all();
            if (last) {
                break;
            }
        }
        local.reset();
        server.reset();
    }

    std::string statusLocked() const {
        const size_t n = pendingLocked();
        if (n == 0) {
            return {};
        }
        const std::string& why = !queue.empty() && !localError.empty() ? localError : serverError;
        if (why.empty()) {
            return {};
        }
        return recordsText(n) + " pending: " + why;
    }
};

ProductionLog::ProductionLog(ProductionLogConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {
    impl_->writer = std::thread([this] { impl_->run(); });
}

ProductionLog::~ProductionLog() {
    close();
}

const ProductionLogConfig& ProductionLog::config() const {
    return impl_->config;
}

std::string ProductionLog::describe() const {
    if (impl_->hasServer()) {
        return maskConnection(impl_->config.server) + " (outbox " +
               impl_->config.localPath.string() + ")";
    }
    return impl_->config.localPath.string();
}

void ProductionLog::submit(ProductionRecord record) {
    if (record.id.empty()) {
        record.id = newRecordId();
    }
    if (record.station.empty()) {
        record.station = impl_->config.station;
    }
    if (record.timeUtcMs == 0) {
        stampNow(record);
    }
    // A database text column takes only UTF-8; a record it refused would hold up every record
    // after it in the outbox. File names and replies can carry other bytes.
    for (std::string* t : {&record.station, &record.chip, &record.imageFile, &record.failedStep,
                           &record.statusText}) {
        if (!isValidUtf8(*t)) {
            *t = toValidUtf8(*t);
        }
    }
    if (record.serial && !isValidUtf8(*record.serial)) {
        record.serial = toValidUtf8(*record.serial);
    }
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) {
        ++impl_->dropped;
        return;
    }
    impl_->queue.push_back(std::move(record));
    impl_->wake.notify_one();
}

RecordSink ProductionLog::sink(std::function<void(ProductionRecord&)> extra) {
    return [this, extra = std::move(extra)](ProductionRecord r) {
        if (extra) {
            extra(r);
        }
        submit(std::move(r));
    };
}

size_t ProductionLog::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pendingLocked();
}

std::string ProductionLog::statusText() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->statusLocked();
}

bool ProductionLog::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    impl_->retry = true;
    impl_->wake.notify_one();
    return impl_->idle.wait_for(lock, limit, [this] { return impl_->pendingLocked() == 0; });
}

void ProductionLog::retryNow() {
    std::lock_guard lock(impl_->mutex);
    impl_->retry = true;
    impl_->wake.notify_one();
}

int ProductionLog::addListener(std::function<void()> fn) {
    std::lock_guard lock(impl_->listenerMutex);
    const int id = impl_->nextListener++;
    impl_->listeners.emplace(id, std::move(fn));
    return id;
}

void ProductionLog::removeListener(int id) {
    std::lock_guard lock(impl_->listenerMutex);
    impl_->listeners.erase(id);
}

LogAnswer<bool> ProductionLog::hasPass(const std::string& serial) {
    LogAnswer<bool> a;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& r : impl_->queue) {
            if (r.pass && r.serial && *r.serial == serial) {
                a.value = true;
                return a;
            }
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(impl_->config.localPath, ec)) {
        auto local = makeSqliteStore(impl_->config.localPath, true);
        if (!local->open(a.error)) {
            return a;
        }
        a = storeHasPass(*local, serial);
        if (!a.ok() || a.value) {
            return a;
        }
    }
    if (impl_->hasServer()) {
        auto server = makePgStore(impl_->config.server);
        if (!server->open(a.error)) {
            return a;
        }
        a = storeHasPass(*server, serial);
    }
    return a;
}

namespace {

// The store the lookups read: the server when there is one, else the local file (nullptr with
// no error when the local file does not exist yet: no records).
std::unique_ptr<RecordStore> readStore(const ProductionLogConfig& c, std::string& error) {
    if (!c.server.empty()) {
        auto s = makePgStore(c.server);
        return s->open(error) ? std::move(s) : nullptr;
    }
    std::error_code ec;
    if (!std::filesystem::exists(c.localPath, ec)) {
        return nullptr;
    }
    auto s = makeSqliteStore(c.localPath, true);
    return s->open(error) ? std::move(s) : nullptr;
}

} // namespace

LogAnswer<std::vector<ProductionRecord>> ProductionLog::latest(const ProductionFilter& filter,
                                                               size_t limit) {
    LogAnswer<std::vector<ProductionRecord>> a;
    auto s = readStore(impl_->config, a.error);
    if (s) {
        a.error = storeRecords(*s, filter, limit, true,
                               [&](const ProductionRecord& r) { a.value.push_back(r); });
    }
    return a;
}

std::string ProductionLog::exportRecords(const ProductionFilter& filter,
                                         const std::function<void(const ProductionRecord&)>& row) {
    std::string error;
    auto s = readStore(impl_->config, error);
    if (s) {
        error = storeRecords(*s, filter, std::nullopt, false, row);
    }
    return error;
}

LogAnswer<ProductionReport> ProductionLog::report(const ProductionFilter& filter) {
    LogAnswer<ProductionReport> a;
    auto s = readStore(impl_->config, a.error);
    if (s) {
        a = storeReport(*s, filter);
    }
    return a;
}

std::string ProductionLog::close() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (d.closed) {
            return d.closeMessage;
        }
        d.closed = true;
        d.stopping = true;
        d.wake.notify_one();
    }
    if (d.writer.joinable()) {
        d.writer.join();
    }
    std::lock_guard lock(d.mutex);
    std::string msg;
    if (!d.queue.empty()) {
        msg = std::to_string(d.queue.size()) + " production " +
              (d.queue.size() == 1 ? "record" : "records") + " not written: " + d.localError;
    }
    if (d.unsent > 0) {
        msg += (msg.empty() ? "" : "\n") + std::to_string(d.unsent) + " production " +
               (d.unsent == 1 ? "record waits" : "records wait") + " in " +
               d.config.localPath.string() + " for " + maskConnection(d.config.server) +
               (d.serverError.empty() ? "" : ": " + d.serverError);
    }
    d.closeMessage = msg;
    return msg;
}

} // namespace orvix::production
