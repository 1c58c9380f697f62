// The bridge upgrade of the embedded firmware and a 4 KiB bootloader feed against the virtual
// bridge with wire-time emulation at 250000 baud (a KV2 bridge), beside the time the bytes
// exchanged take on the wire. "elapsed/wire" is the overhead of everything that is not the
// serial line; the upgrade's fixed 500 ms pause is reported apart as "fixed_waits_s" and left out
// of that ratio.
//
// The upgrade waits for each frame's "#" before it sends the next, so every frame costs a round
// trip through the virtual bridge's thread and the link's receive thread besides its wire time.
// "floor/wire" replays the same units from one thread straight on the tty, waiting for each
// reply's bytes: the least any host can reach on this machine with the same bridge. The tool's
// own share is "tool_us_per_frame", its time above that floor.
#include "../tests/support/TempDir.h"
#include "core/base/UiSink.h"
#include "core/flash/BootloaderTester.h"
#include "core/flash/BridgeUpgrade.h"
#include "core/link/ChipModels.h"
#include "core/link/SerialDevice.h"
#include "sim/Bridge.h"
#include "sim/Target.h"
#include "sim/VirtualBridge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kBitsPerByte = 10;
constexpr const char* kDevice = "KV2";
constexpr uint32_t kSeed = 1;

// What the bridge sent back for each logged unit, replayed on a fresh bridge of the same seed.
std::vector<std::string> replies(const std::vector<std::string>& units, uint32_t seed) {
    orvix::sim::Target target(*orvix::sim::findChip("ZQ710"), seed);
    orvix::sim::IspTarget isp("ZQ710", seed);
    orvix::sim::BootLoader boot(target, isp);
    orvix::sim::UpgradeMode upgrade;
    orvix::sim::Bridge bridge(target);
    bridge.setIsp(&isp);
    bridge.setBootLoader(&boot);
    bridge.setUpgrade(&upgrade);
    target.applySupplyCode(7);
    std::vector<std::string> out;
    for (const auto& u : units) {
        out.push_back(bridge.execute(u).value_or(std::string()));
    }
    return out;
}

size_t replyBytes(const std::vector<std::string>& units, uint32_t seed) {
    size_t n = 0;
    for (const auto& r : replies(units, seed)) {
        n += r.size();
    }
    return n;
}

// A started virtual bridge with wire-time emulation; nullptr (and `error`) when it cannot start.
std::unique_ptr<orvix::sim::VirtualBridge> wireTimedBridge(uint32_t seed, std::string* error) {
    orvix::sim::Options opts;
    opts.device = kDevice;
    opts.wireDelay = true;
    opts.seed = seed;
    auto bridge = std::make_unique<orvix::sim::VirtualBridge>(opts);
    return bridge->start(error) ? std::move(bridge) : nullptr;
}

// Seconds to send `units` one after another on a fresh wire-timed bridge from a single thread,
// reading each expected reply completely before the next unit; nullopt when the bridge fails.
std::optional<double> replayFloor(const std::vector<std::string>& units, uint32_t seed) {
    const std::vector<std::string> expected = replies(units, seed);
    std::string error;
    const auto bridge = wireTimedBridge(seed, &error);
    if (!bridge) {
        return std::nullopt;
    }
    const int fd = orvix::serial::openDevice(bridge->ttyPath(), &error);
    if (fd < 0 || !orvix::serial::configure(fd, orvix::baudForDevice(kDevice), &error)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return std::nullopt;
    }
    bool good = true;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < units.size() && good; ++i) {
        good =
            ::write(fd, units[i].data(), units[i].size()) == static_cast<ssize_t>(units[i].size());
        for (size_t got = 0; good && got < expected[i].size();) {
            pollfd p{fd, POLLIN, 0};
            char buf[256];
            const ssize_t n = ::poll(&p, 1, 1000) > 0 ? ::read(fd, buf, sizeof buf) : 0;
            good = n > 0;
            got += good ? static_cast<size_t>(n) : 0;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fd);
    return good ? std::optional(elapsed) : std::nullopt;
}

size_t sentBytes(const std::vector<std::string>& units) {
    size_t n = 0;
    for (const auto& u : units) {
        n += u.size();
    }
    return n;
}

void report(benchmark::State& state, double elapsed, double wire, double fixed) {
    state.counters["elapsed_s"] = elapsed;
    state.counters["wire_s"] = wire;
    state.counters["fixed_waits_s"] = fixed;
    state.counters["elapsed/wire"] = (elapsed - fixed) / wire;
}

void BM_BridgeUpgradeInternal(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        const auto started = wireTimedBridge(kSeed, &error);
        if (!started) {
            state.SkipWithError(error.c_str());
            break;
        }
        orvix::sim::VirtualBridge& bridge = *started;
        orvix::NullSink sink;
        orvix::BridgeLink link(sink);
        orvix::LinkIspPort port(link, bridge.ttyPath(), kDevice);
        orvix::BridgeUpgradeView view;
        orvix::WorkerTable workers;
        orvix::BridgeUpgrade upgrade(link, port, sink, view, workers);
        std::stop_source never;
        const auto t0 = Clock::now();
        const bool good = upgrade.run(never.get_token(), orvix::UpgradeSource::Internal, {});
        const double e = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!good || !bridge.upgradeResult().finished) {
            state.SkipWithError("the upgrade failed");
            break;
        }
        const auto units = bridge.commandLog();
        const double wire = static_cast<double>(sentBytes(units) + replyBytes(units, kSeed)) *
                            kBitsPerByte / bridge.baud();
        const double fixed =
            std::chrono::duration<double>(upgrade.lastFigures().fixedWaits).count();
        state.SetIterationTime(e);
        report(state, e, wire, fixed);
        const double frames = static_cast<double>(upgrade.lastFigures().frames);
        state.counters["frames"] = frames;
        if (const auto floor = replayFloor(units, kSeed)) {
            state.counters["floor/wire"] = *floor / wire;
            state.counters["tool_us_per_frame"] = (e - fixed - *floor) / frames * 1e6;
        }
    }
}
BENCHMARK(BM_BridgeUpgradeInternal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_BootFeed4KiB(benchmark::State& state) {
    const orvix::test::TempDir temp("orvix-bench-boot-");
    if (!temp.made()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path& dir = temp.path();
    auto image = std::make_unique<orvix::FlashImage>();
    for (uint32_t a = 0; a < 0x1000; ++a) {
        image->bytes[0x1000 + a] = static_cast<uint8_t>(a * 7 + 3);
    }
    const auto hex = dir / "boot.hex";
    orvix::WriteImageHex(*image, hex);

    for (auto _ : state) {
        std::string error;
        const auto started = wireTimedBridge(kSeed, &error);
        if (!started) {
            state.SkipWithError(error.c_str());
            break;
        }
        orvix::sim::VirtualBridge& bridge = *started;
        orvix::NullSink sink;
        orvix::BridgeLink link(sink);
        const int chip = orvix::chipModelIndex(bridge.options().chip).value_or(0);
        orvix::LinkIspPort port(link, bridge.ttyPath(), kDevice, [chip] { return chip; });
        orvix::BootloaderView view;
        orvix::WorkerTable workers;
        orvix::BootloaderTester tester(link, port, sink, view, workers,
                                       [] { return orvix::ProtocolMode::Bit10; });
        tester.start();
        tester.requestWrite("C8", "C1", "81");
        tester.waitIdleRequests(10s);
        tester.requestWrite("C8", "C2", "81");
        tester.waitIdleRequests(10s);
        bridge.commandLog(); // the set-up is not part of the figure
        const size_t skip = bridge.commandLog().size();
        std::stop_source never;
        const auto t0 = Clock::now();
        const auto out = tester.feed(never.get_token(), hex.string(), "C8", 10s);
        const double e = std::chrono::duration<double>(Clock::now() - t0).count();
        tester.stop();
        tester.waitStopped(10s);
        if (out.result != orvix::FeedResult::Done) {
            state.SkipWithError("the feed did not finish");
            break;
        }
        auto units = bridge.commandLog();
        units.erase(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(skip));
        // Replies of the feed's own commands, counted on a bridge already in the bootloader.
        std::vector<std::string> replay = {"$ZQ10wbit,00c8,00c1,0081,0000,0000#OK"};
        replay.insert(replay.end(), units.begin(), units.end());
        const double wire = static_cast<double>(sentBytes(units) + replyBytes(replay, kSeed) - 6) *
                            kBitsPerByte / bridge.baud();
        state.SetIterationTime(e);
        report(state, e, wire, 0);
        state.counters["lines"] = out.lines;
    }
}
BENCHMARK(BM_BootFeed4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
