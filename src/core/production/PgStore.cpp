// The line's PostgreSQL server.
#include "core/production/RecordStore.h"

#include <libpq-fe.h>

namespace orvix::production {
namespace {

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
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, "orvix", connection_.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            error = name() + ": " + firstLine(conn_ ? PQerrorMessage(conn_) : "out of memory");
            close();
            return false;
        }
        if (!prepareSchema(false, error)) {
            close();
            return false;
        }
        return true;
    }

    bool isOpen() const override { return conn_ != nullptr; }

    void close() override {
        if (conn_) {
            PQfinish(conn_);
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
        if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0)) {
            return fail(error, PQerrorMessage(conn_));
        }
        // Rows one at a time: a report over a million records must not hold them all.
        if (row) {
            PQsetSingleRowMode(conn_);
        }
        std::string problem;
        SqlRow cells;
        while (PGresult* res = PQgetResult(conn_)) {
            const ExecStatusType st = PQresultStatus(res);
            if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
                const int n = PQnfields(res);
                for (int r = 0; row && r < PQntuples(res); ++r) {
                    cells.assign(static_cast<size_t>(n), std::nullopt);
                    for (int c = 0; c < n; ++c) {
                        if (!PQgetisnull(res, r, c)) {
                            cells[static_cast<size_t>(c)] = std::string_view(
                                PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c)));
                        }
                    }
                    row(cells);
                }
            } else if (st != PGRES_COMMAND_OK && problem.empty()) {
                problem = firstLine(PQresultErrorMessage(res));
            }
            PQclear(res);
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
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The server went away: the next use connects anew.
            close();
        }
        return false;
    }

    std::string connection_;
    PGconn* conn_ = nullptr;
};

} // namespace

std::unique_ptr<RecordStore> makePgStore(const std::string& connection) {
    return std::make_unique<PgStore>(connection);
}

} // namespace orvix::production
