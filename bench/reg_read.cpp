// "Read All" of the register map over the virtual bridge with wire-time emulation and live
// polling off: the elapsed time of the 64 batches beside the time their bytes need on the wire.
#include <benchmark/benchmark.h>

#include "../tests/support/TempHome.h"
#include "core/app/AppCore.h"
#include "core/link/ChipModels.h"
#include "core/tools/RegisterMap.h"
#include "sim/VirtualBridge.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on the wire for a full read: each command and its reply (16 characters per used slot).
double wireSeconds(uint32_t baud) {
    double bytes = 0;
    for (unsigned first = 0; first < orvix::kRegisterCount; first += 4) {
        const unsigned used = std::min(4u, orvix::kRegisterCount - first);
        bytes += 34.0 + 1.0 + 16.0 * used + 3.0;
    }
    return bytes * 10.0 / baud;
}

void RegisterReadAll(benchmark::State& state, const char* device) {
    // A settings location of its own, so the run neither reads nor changes the user's.
    const orvix::test::TempHome home;

    orvix::sim::Options opts;
    opts.device = device;
    opts.wireDelay = true;
    orvix::sim::VirtualBridge bridge(opts);
    std::string error;
    if (!bridge.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    orvix::NullSink sink;
    orvix::AppCore core(sink);
    core.controls.setPortName(bridge.ttyPath());
    core.controls.setDeviceName(device);
    core.connection.ToggleConnection();
    if (!core.connection.linkConnected()) {
        state.SkipWithError("connect failed");
        return;
    }
    core.controls.readEnabled = false; // polling off: the read has the link to itself
    orvix::RegisterMap map(
        {core.link, core.settings, core.controls, core.poll, core.linkConnected, core.workers});
    const double wire = wireSeconds(orvix::baudForDevice(device));
    double elapsed = 0;
    for (auto _ : state) {
        map.flagAll();
        const auto t0 = Clock::now();
        map.startRead();
        map.waitIdle(std::chrono::seconds(60));
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        elapsed += s;
    }
    const double perRun = elapsed / static_cast<double>(state.iterations());
    state.counters["elapsed_ms"] = perRun * 1e3;
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["elapsed_per_wire"] = perRun / wire;
    core.shutdown();
}

BENCHMARK_CAPTURE(RegisterReadAll, KV2, "KV2")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RegisterReadAll, V7100, "V7100")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
