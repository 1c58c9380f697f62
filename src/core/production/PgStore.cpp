// The line's PostgreSQL server.
#include "core/production/RecordStore.h"
#include "core/util/SharedLibrary.h"

#include <libpq-fe.h>

// clang-format off
#define ORVIX_LIBPQ_FUNCTIONS(X)                                                                   \
    X(PQconnectdbParams) X(PQstatus) X(PQerrorMessage) X(PQsetNoticeProcessor) X(PQfinish)        \
    X(PQsendQueryParams) X(PQsetSingleRowMode) X(PQgetResult) X(PQresultStatus) X(PQnfields)      \
    X(PQntuples) X(PQgetisnull) X(PQgetvalue) X(PQgetlength) X(PQresultErrorMessage) X(PQclear)
// clang-format on

namespace orvix::production {
namespace {

// The client library and everything it pulls in are loaded by the first store that connects,
// not at the start of every command.
struct LibPq {
    ORVIX_LIBPQ_FUNCTIONS(ORVIX_LIBRARY_FUNCTION)
};
ORVIX_DEFINE_LIBRARY_LOADER(libPq, LibPq, ORVIX_LIBPQ_SONAME, ORVIX_LIBPQ_FUNCTIONS)

// A server that does not answer is given up after this many seconds (unless the connection
// string says otherwise), so that a station's writer tries again instead of hanging.
constexpr const char* kConnectTimeoutSeconds = "5";
// Any constant: serialises stations that create the schema at the same moment.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7301523)";

std::string firstLine(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    for (char& c : s) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return s;
}

class PgStore final : public RecordStore {
public:
    explicit PgStore(std::string connection) : connection_(std::move(connection)) {}
    ~PgStore() override { close(); }

    bool open(std::string& error) override {
        close();
        // Without the client library the server is as unreachable as one that does not answer.
        if (const auto& loaded = libPq(); !loaded.ok) {
            error = name() + ": " + loaded.error;
            return false;
        } else {
            pq_ = &loaded.fn;
        }
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, "orvix", connection_.c_str(), nullptr};
        conn_ = pq_->PQconnectdbParams(keys, values, 1);
        if (!conn_ || pq_->PQstatus(conn_) != CONNECTION_OK) {
            error = name() + ": " + firstLine(conn_ ? pq_->PQerrorMessage(conn_) : "out of memory");
            close();
            return false;
        }
        // The server's notices ("relation ... already exists, skipping") are not for the user.
        pq_->PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        if (!prepareSchema(false, error)) {
            close();
            return false;
        }
        return true;
    }

    bool isOpen() const override { return conn_ != nullptr; }

    void close() override {
        if (conn_) {
            pq_->PQfinish(conn_);
            conn_ = nullptr;
        }
    }

    bool exec(const std::string& sql, const SqlParams& params,
              const std::function<void(const SqlRow&)>& row, std::string& error) override {
        if (!conn_) {
            error = name() + ": not connected";
            return false;
        }
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
        }
        if (!pq_->PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0)) {
            return fail(error, pq_->PQerrorMessage(conn_));
        }
        // Rows one at a time: a report over a million records must not hold them all.
        if (row) {
            pq_->PQsetSingleRowMode(conn_);
        }
        std::string problem;
        SqlRow cells;
        while (PGresult* res = pq_->PQgetResult(conn_)) {
            const ExecStatusType st = pq_->PQresultStatus(res);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
                const int n = pq_->PQnfields(res);
                for (int r = 0; row && r < pq_->PQntuples(res); ++r) {
                    cells.assign(static_cast<size_t>(n), std::nullopt);
                    for (int c = 0; c < n; ++c) {
                        if (!pq_->PQgetisnull(res, r, c)) {
                            cells[static_cast<size_t>(c)] =
                                std::string_view(pq_->PQgetvalue(res, r, c),
                                                 static_cast<size_t>(pq_->PQgetlength(res, r, c)));
                        }
                    }
                    row(cells);
                }
            } else if (st != PGRES_COMMAND_OK && problem.empty()) {
                problem = firstLine(pq_->PQresultErrorMessage(res));
            }
            pq_->PQclear(res);
        }
        if (!problem.empty()) {
            return fail(error, problem.c_str());
        }
        return true;
    }

    std::string name() const override { return maskConnection(connection_); }

protected:
    const char* sequenceType() const override { return "BIGSERIAL"; }
    const char* beginSql() const override { return "BEGIN"; }
    const char* schemaLockSql() const override { return kSchemaLock; }

private:
    bool fail(std::string& error, const char* message) {
        error = name() + ": " + firstLine(message);
        if (pq_->PQstatus(conn_) != CONNECTION_OK) {
            // The server went away: the next use connects anew.
            close();
        }
        return false;
    }

    std::string connection_;
    const LibPq* pq_ = nullptr; // set by the first open() that found the library
    PGconn* conn_ = nullptr;
};

} // namespace

std::unique_ptr<RecordStore> makePgStore(const std::string& connection) {
    return std::make_unique<PgStore>(connection);
}

} // namespace orvix::production
