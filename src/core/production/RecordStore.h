#pragma once
// The two kinds of database the production log writes to, behind one small interface. Both
// speak the same SQL (numbered parameters "$1", integers for truth values); every value reaches
// a statement only as a bound parameter.
#include "core/production/ProductionLog.h"
#include "core/production/ProductionRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::production {

// The version of the schema this build creates; older ones are migrated up to it.
inline constexpr int kSchemaVersion = 1;

// The key that counts tries: the serial number when there is one, else the image on this
// station; with the operation, so that a RingCal after a good Write is a first try.
std::string unitKey(const ProductionRecord& r);

// One result row as text (NULL as nullopt); the views are valid during the row callback only.
using SqlRow = std::vector<std::optional<std::string_view>>;
using SqlParams = std::vector<std::optional<std::string>>;

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // Connects and creates or migrates the schema; false with `error` (password masked).
    virtual bool open(std::string& error) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Runs one statement; `row` (may be empty) sees every result row. False with `error`.
    virtual bool exec(const std::string& sql, const SqlParams& params,
                      const std::function<void(const SqlRow&)>& row, std::string& error) = 0;
    // Runs `body` inside one transaction; commits when it returns true.
    bool transaction(const std::function<bool(std::string&)>& body, std::string& error);
    // What the store is, for messages (password masked).
    virtual std::string name() const = 0;

    // Inserts the record unless its id is there already. `sent` is stored on the local file only.
    bool insert(const ProductionRecord& r, std::optional<bool> sent, std::string& error);

protected:
    // Creates or migrates the schema; `local` adds the outbox column.
    bool prepareSchema(bool local, std::string& error);
    // The type of the row sequence column.
    virtual const char* sequenceType() const = 0;
    // What starts a writing transaction.
    virtual const char* beginSql() const = 0;
    // A statement that makes creating the schema wait for another station doing it; empty when
    // the transaction itself does.
    virtual const char* schemaLockSql() const = 0;
};

std::unique_ptr<RecordStore> makeSqliteStore(const std::filesystem::path& path, bool readOnly);
std::unique_ptr<RecordStore> makePgStore(const std::string& connection);

// The columns of a record, in the order recordFromRow expects them.
extern const char* const kRecordColumns;
ProductionRecord recordFromRow(const SqlRow& row);

// " WHERE ..." for the filter with parameters numbered from `params.size() + 1` appended to
// `params`; empty when the filter is empty.
std::string whereClause(const ProductionFilter& f, SqlParams& params);

// Answers on a store.
LogAnswer<bool> storeHasPass(RecordStore& s, const std::string& serial);
std::string storeRecords(RecordStore& s, const ProductionFilter& f, std::optional<size_t> limit,
                         bool newestFirst, const std::function<void(const ProductionRecord&)>& row);
LogAnswer<ProductionReport> storeReport(RecordStore& s, const ProductionFilter& f);

} // namespace orvix::production
