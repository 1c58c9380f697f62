// A full ZQ710 Write with verify against the virtual bridge with wire-time emulation at 57600
// baud (a V7100 bridge), beside the time all bytes exchanged take on the wire. The counter
// "elapsed/wire" is the overhead of everything that is not the serial line itself (the protocol's
// fixed waits included, shown as "fixed_waits_s").
#include "../tests/support/TempDir.h"
#include "core/base/UiSink.h"
#include "core/flash/HexWriteTool.h"
#include "sim/Bridge.h"
#include "sim/Target.h"
#include "sim/VirtualBridge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kImageEnd = 0x3000; // the ZQ710's code area
constexpr double kBitsPerByte = 10;    // start, eight data bits, stop
// EraseCode's settle time; the final power-off ends once the bridge acknowledged it.
constexpr double kFixedWaits = 0.1;

// Bytes the bridge sent back for the logged units: the same units replayed on a fresh bridge
// and chip of the same model and seed give the same replies.
size_t replyBytes(const std::vector<std::string>& units, const std::string& chip, uint32_t seed) {
    const orvix::sim::ChipModel* model = orvix::sim::findChip(chip);
    orvix::sim::Target target(*model, seed);
    orvix::sim::IspTarget isp(chip, seed);
    orvix::sim::Bridge bridge(target);
    bridge.setIsp(&isp);
    size_t n = 0;
    for (const auto& u : units) {
        if (const auto reply = bridge.execute(u)) {
            n += reply->size();
        }
    }
    return n;
}

void BM_Zq710WriteVerify57600(benchmark::State& state) {
    const orvix::test::TempDir temp("orvix-bench-write-");
    if (!temp.made()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path& dir = temp.path();
    auto image = std::make_unique<orvix::FlashImage>();
    uint32_t x = 777;
    for (uint32_t a = 0; a < kImageEnd; ++a) {
        x = x * 1103515245 + 12345;
        image->bytes[a] = static_cast<uint8_t>(x >> 16);
    }
    const auto hex = dir / "fw.hex";
    orvix::WriteImageHex(*image, hex);

    double elapsed = 0, wire = 0;
    for (auto _ : state) {
        orvix::sim::Options opts;
        opts.device = "V7100";
        opts.chip = "ZQ710";
        opts.wireDelay = true;
        orvix::sim::VirtualBridge bridge(opts);
        std::string error;
        if (!bridge.start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        orvix::NullSink sink;
        orvix::BridgeLink link(sink);
        orvix::LinkIspPort port(link, bridge.ttyPath(), "V7100");
        orvix::HexWriteView view;
        orvix::HexWriteTool tool(link, port, sink, view, [] { return 0; });
        orvix::HexWriteSetting s;
        s.autoRun = false;
        s.verify = true;
        s.path = hex.string();
        tool.setSetting(s);
        std::stop_source never;

        const auto t0 = Clock::now();
        const auto result = tool.runWrite(never.get_token());
        const double e = std::chrono::duration<double>(Clock::now() - t0).count();
        if (result != orvix::HexWriteResult::Pass) {
            state.SkipWithError("the write did not pass");
            break;
        }
        const auto units = bridge.commandLog();
        size_t sent = 0;
        for (const auto& u : units) {
            sent += u.size();
        }
        const size_t received = replyBytes(units, "ZQ710", opts.seed);
        const double w = static_cast<double>(sent + received) * kBitsPerByte / bridge.baud();
        state.SetIterationTime(e);
        elapsed += e;
        wire += w;
        state.counters["bytes"] = static_cast<double>(sent + received);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0 && wire > 0) {
        state.counters["elapsed_s"] = elapsed / n;
        state.counters["wire_s"] = wire / n;
        state.counters["fixed_waits_s"] = kFixedWaits;
        state.counters["elapsed/wire"] = elapsed / wire;
    }
}
BENCHMARK(BM_Zq710WriteVerify57600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
