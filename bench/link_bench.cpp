// Link benchmarks: the SendCommand round trip to the virtual bridge over a real pty, and the
// throughput of the bridge text framer.
#include "core/base/UiSink.h"
#include "core/link/BridgeLink.h"
#include "core/link/Framers.h"
#include "sim/VirtualBridge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

void BM_SendCommandRoundTrip(benchmark::State& state) {
    orvix::sim::Options opts;
    opts.device = "KV2";
    // Without wire-time emulation the samples leave out the emulated serial time and show the cost
    // of the link, the pty and the bridge.
    opts.wireDelay = false;
    orvix::sim::VirtualBridge bridge(opts);
    std::string error;
    if (!bridge.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    orvix::NullSink sink;
    orvix::BridgeLink link(sink);
    if (!link.port().Open(bridge.ttyPath(), 250000)) {
        state.SkipWithError("open failed");
        return;
    }
    // Sent once ahead of the loop, so its round trip is in none of the samples.
    link.SendCommand("$set_status,0007#OK", 0, 1, 2000);
    const std::string poll = "$ZQ50,08c8,0080,0081,0082,0083#OK";
    std::vector<double> us;
    // Room for far more than the 2000 iterations, so that push_back does not reallocate between
    // polls.
    us.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!link.SendCommand(poll, 0, 1, 500)) {
            state.SkipWithError("no reply");
            break;
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    // Empty when the first poll already failed; the indexing below needs at least one sample.
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        // With 2000 sorted samples the median is element 1000 and this is element 1980.
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    link.port().Close();
}
BENCHMARK(BM_SendCommandRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_BridgeTextFramerThroughput(benchmark::State& state) {
    std::string replies;
    while (replies.size() < 8000) {
        replies += "$0001000200030004000500060007000800090A0B0C0D0E0F101112131415161718#OK";
    }
    // A reply is 70 characters, so 115 of them make 8050 and the cut leaves the last with 20; the
    // next pass follows straight on that fragment.
    replies.resize(8000);
    orvix::ReplyState st;
    orvix::ByteRing ring;
    size_t bytes = 0;
    for (auto _ : state) {
        for (char c : replies) {
            ring.push(static_cast<uint8_t>(c));
        }
        // Ends only once the framer has taken every byte, the cut reply's included; one that left
        // a partial reply in the ring would loop here forever.
        while (ring.count() > 0) {
            orvix::runBridgeTextFramer(ring, st);
        }
        bytes += replies.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BridgeTextFramerThroughput);

} // namespace
