// Loading a full 128 KiB Intel HEX file inside this process: the loader's own speed, without the
// process start-up that the whole-program comparison beside srec_cat (file_tools.cpp) includes.
#include "../tests/support/TempDir.h"
#include "core/flash/FlashImage.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct HexFixture {
    orvix::test::TempDir temp{"orvix-bench-hex-"};
    std::filesystem::path hex;

    HexFixture() {
        if (!temp.made()) {
            return;
        }
        hex = temp.path() / "full.hex";
        auto image = std::make_unique<orvix::FlashImage>();
        uint32_t x = 12345;
        for (auto& b : image->bytes) {
            x = x * 1103515245 + 12345;
            b = static_cast<uint8_t>(x >> 16);
        }
        orvix::WriteImageHex(*image, hex);
    }
};

HexFixture& fixture() {
    static HexFixture f;
    return f;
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

} // namespace
