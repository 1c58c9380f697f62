// Production records: what a run pays to record (submit), how long until a record is committed
// in SQLite and on a local PostgreSQL server, and the report over a million SQLite records.
#include "../tests/support/PgServer.h"
#include "../tests/support/TempDir.h"
#include "core/production/ProductionLog.h"
#include "core/production/RecordStore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace {

using namespace orvix::production;

// The benchmarks' databases (hundreds of megabytes), removed when the run ends.
const std::filesystem::path& benchDir() {
    static const orvix::test::TempDir dir("orvix-prod-bench-");
    return dir.path();
}

ProductionRecord sample(int64_t i) {
    static const char* const kChips[] = {"ZQ710", "ZQ720", "ZQ900", "ZQ910"};
    ProductionRecord r;
    r.serial = "SN-" + std::to_string(i);
    r.pass = i % 11 != 0;
    r.chip = kChips[i % 4];
    r.station = "S" + std::to_string(i % 8);
    r.imageFile = "fw.hex";
    r.imageSize = 716;
    r.imageChecksum = 0x5080;
    r.imageSha256 = std::string(64, 'a');
    r.failedStep = r.pass ? "" : "verify";
    r.statusText = r.pass ? "Write code success !" : "Verify Fail!";
    r.ringCon = {0x12, 0x34, 0x56, 0x78, 0x5A, 0xA5};
    r.durationMs = 230;
    return r;
}

// What a run waits for: submit() queues and returns.
void BM_RecordSubmitSqlite(benchmark::State& state) {
    ProductionLog log({benchDir() / "submit.db", "", "bench"});
    int64_t i = 0;
    for (auto _ : state) {
        log.submit(sample(i++));
    }
    log.flush(std::chrono::minutes(5));
}
BENCHMARK(BM_RecordSubmitSqlite);

// Submit until committed in the SQLite file (WAL, synchronous=FULL, one transaction).
void BM_RecordCommitSqlite(benchmark::State& state) {
    ProductionLog log({benchDir() / "commit.db", "", "bench"});
    int64_t i = 0;
    for (auto _ : state) {
        log.submit(sample(i++));
        log.flush(std::chrono::seconds(30));
    }
}
BENCHMARK(BM_RecordCommitSqlite)->Unit(benchmark::kMillisecond);

// Submit until committed on a local PostgreSQL server (through the outbox).
void BM_RecordCommitPostgres(benchmark::State& state) {
    orvix::test::PgServer server;
    if (!server.start()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    ProductionLog log({benchDir() / "outbox.db", server.connection(), "bench"});
    log.flush(std::chrono::seconds(30));
    int64_t i = 0;
    for (auto _ : state) {
        log.submit(sample(i++));
        log.flush(std::chrono::seconds(30));
    }
}
BENCHMARK(BM_RecordCommitPostgres)->Unit(benchmark::kMillisecond);

// The report over a million records in one SQLite file, every record in range.
void BM_ReportSqlite1M(benchmark::State& state) {
    const auto path = benchDir() / "million.db";
    const int64_t count = state.range(0);
    {
        auto store = makeSqliteStore(path, false);
        std::string error;
        if (!store->open(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const int64_t t0 = 1'800'000'000'000;
        store->transaction(
            [&](std::string& err) {
                for (int64_t i = 0; i < count; ++i) {
                    ProductionRecord r = sample(i);
                    r.id = newRecordId();
                    r.timeUtcMs = t0 + i * 1000;
                    if (!store->insert(r, 1, err)) {
                        return false;
                    }
                }
                return true;
            },
            error);
    }
    ProductionLog log({path, "", "bench"});
    for (auto _ : state) {
        auto r = log.report({});
        if (!r.ok() || r.value.total.records != count) {
            state.SkipWithError("report failed");
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReportSqlite1M)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
