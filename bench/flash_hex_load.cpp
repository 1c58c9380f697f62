// Loading a full 128 KiB Intel HEX file, measured beside srec_cat converting the same file to
// binary in the same run. The counter "srec_cat/ours" is how many times faster our loader is.
#include "core/flash/FlashImage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct HexFixture {
    std::filesystem::path dir;
    std::filesystem::path hex;
    std::filesystem::path bin;

    HexFixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvix-bench-hex-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir = pattern;
        hex = dir / "full.hex";
        bin = dir / "full.bin";
        auto image = std::make_unique<orvix::FlashImage>();
        uint32_t x = 12345;
        for (auto& b : image->bytes) {
            x = x * 1103515245 + 12345;
            b = static_cast<uint8_t>(x >> 16);
        }
        orvix::WriteImageHex(*image, hex);
    }
    ~HexFixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

HexFixture& fixture() {
    static HexFixture f;
    return f;
}

bool haveSrecCat() {
    return ::access("/usr/bin/srec_cat", X_OK) == 0;
}

// srec_cat <hex> -intel -o <bin> -binary, as its own process; false when it failed.
bool runSrecCat(const HexFixture& f) {
    std::string a0 = "srec_cat", a1 = f.hex.string(), a2 = "-intel", a3 = "-o", a4 = f.bin.string(),
                a5 = "-binary";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/usr/bin/srec_cat", nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_LoadHexFile128K(benchmark::State& state) {
    auto image = std::make_unique<orvix::FlashImage>();
    const auto& chip = orvix::ChipModelTable[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvix::LoadHexFile(fixture().hex, *image, chip));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(fixture().hex)));
}
BENCHMARK(BM_LoadHexFile128K)->Unit(benchmark::kMillisecond);

void BM_SrecCatToBinary128K(benchmark::State& state) {
    if (!haveSrecCat()) {
        state.SkipWithError("srec_cat not installed");
        return;
    }
    for (auto _ : state) {
        if (!runSrecCat(fixture())) {
            state.SkipWithError("srec_cat failed");
            return;
        }
    }
}
BENCHMARK(BM_SrecCatToBinary128K)->Unit(benchmark::kMillisecond);

// Both in every iteration, so the ratio compares like with like on a busy machine.
void BM_HexLoadBesideSrecCat(benchmark::State& state) {
    if (!haveSrecCat()) {
        state.SkipWithError("srec_cat not installed");
        return;
    }
    auto image = std::make_unique<orvix::FlashImage>();
    const auto& chip = orvix::ChipModelTable[3];
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(orvix::LoadHexFile(fixture().hex, *image, chip));
        const auto t1 = Clock::now();
        if (!runSrecCat(fixture())) {
            state.SkipWithError("srec_cat failed");
            return;
        }
        const auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / n;
    state.counters["srec_cat_ms"] = 1000 * theirs / n;
    state.counters["srec_cat/ours"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_HexLoadBesideSrecCat)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
