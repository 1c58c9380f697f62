// What the password field's check costs (two key derivations against the built-in records, run
// on a pool thread when the user confirms), and what one append costs once a never-drawn chart
// buffer is at its limit (each append then discards the oldest sample).
#include "core/graph/MLineChartData.h"
#include "core/settings/Credential.h"

#include <benchmark/benchmark.h>

namespace {

void BM_PasswordCheck(benchmark::State& state) {
    const orvix::LevelRecords records{std::string(orvix::kDefaultUserRecord),
                                      std::string(orvix::kDefaultAdminRecord)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvix::checkPassword("not-the-password", records));
    }
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond);

void BM_ChartAppendAtLimit(benchmark::State& state) {
    orvix::graph::MLineChartData d;
    d.limit = static_cast<int32_t>(state.range(0));
    orvix::graph::Sample s{};
    for (int64_t i = 0; i < state.range(0); ++i) {
        d.AddItem(s);
    }
    uint32_t n = 0;
    for (auto _ : state) {
        s[0] = ++n;
        d.AddItem(s);
    }
    state.counters["stored"] = static_cast<double>(d.storedSamples());
}
BENCHMARK(BM_ChartAppendAtLimit)->Arg(1000)->Arg(10000);

} // namespace
