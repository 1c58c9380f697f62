// The SQLite file: the station's own store, or the outbox in front of a server.
#include "core/production/RecordStore.h"

#include <sqlite3.h>

#include <map>

namespace orvix::production {
namespace {

// How long a statement waits for another program holding the file before it reports the lock.
constexpr int kBusyTimeoutMs = 1000;

class SqliteStore final : public RecordStore {
public:
    SqliteStore(std::filesystem::path path, bool readOnly)
        : path_(std::move(path)), readOnly_(readOnly) {}
    ~SqliteStore() override { close(); }

    bool open(std::string& error) override {
        close();
        const int flags =
            readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        if (sqlite3_open_v2(path_.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            error = failure();
            close();
            return false;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (readOnly_) {
            // Reads find a file that some writer created; touching it must not change it.
            return true;
        }
        // The write-ahead log lets the report read while the station writes; FULL makes each
        // committed record survive a power cut.
        if (!exec(
                "PRAGMA journal_mode=WAL", {}, [](const SqlRow&) {}, error) ||
            !exec("PRAGMA synchronous=FULL", {}, {}, error) || !prepareSchema(true, error)) {
            close();
            return false;
        }
        return true;
    }

    bool isOpen() const override { return db_ != nullptr; }

    void close() override {
        for (auto& [sql, stmt] : statements_) {
            sqlite3_finalize(stmt);
        }
        statements_.clear();
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }

    bool exec(const std::string& sql, const SqlParams& params,
              const std::function<void(const SqlRow&)>& row, std::string& error) override {
        if (!db_) {
            error = path_.string() + ": not open";
            return false;
        }
        sqlite3_stmt* stmt = statement(sql);
        if (!stmt) {
            error = failure();
            return false;
        }
        for (size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const int rc = params[i]
                               ? sqlite3_bind_text64(stmt, at, params[i]->data(), params[i]->size(),
                                                     SQLITE_TRANSIENT, SQLITE_UTF8)
                               : sqlite3_bind_null(stmt, at);
            if (rc != SQLITE_OK) {
                error = failure();
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
                return false;
            }
        }
        SqlRow values;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!row) {
                continue;
            }
            const int n = sqlite3_column_count(stmt);
            values.assign(static_cast<size_t>(n), std::nullopt);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(stmt, c) != SQLITE_NULL) {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    values[static_cast<size_t>(c)] =
                        std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
                }
            }
            row(values);
        }
        const bool good = rc == SQLITE_DONE;
        if (!good) {
            error = failure();
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return good;
    }

    std::string name() const override { return path_.string(); }

protected:
    const char* sequenceType() const override { return "INTEGER"; }
    // IMMEDIATE takes the write lock at once, so a locked file shows at BEGIN and not halfway.
    const char* beginSql() const override { return "BEGIN IMMEDIATE"; }
    const char* schemaLockSql() const override { return ""; }

private:
    std::string failure() const {
        return path_.string() + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open the database");
    }

    // Prepared statements are kept: the same few statements run for every record.
    sqlite3_stmt* statement(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            return it->second;
        }
        std::string text = sql;
        // The shared SQL numbers its parameters "$1"; SQLite spells them "?1".
        for (char& c : text) {
            if (c == '$') {
                c = '?';
            }
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            return nullptr;
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }

    std::filesystem::path path_;
    bool readOnly_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

} // namespace

std::unique_ptr<RecordStore> makeSqliteStore(const std::filesystem::path& path, bool readOnly) {
    return std::make_unique<SqliteStore>(path, readOnly);
}

} // namespace orvix::production
