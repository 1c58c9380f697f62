// The file tools beside SRecord on the same files in the same run: comparing two 64 KiB images
// (4096 lines, a few differing) against srec_cmp, and converting a 128 KiB image to a C array
// against srec_cat -C-Array. The counter "ours/<tool>" below 1 means ours is faster.
#include "core/gen/FileConversions.h"
#include "core/gen/HexCompare.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Intel HEX text of `size` bytes from `seed`, 16-byte records, with extended linear address
// records above 64 KiB; `flip` addresses get one byte changed.
std::string hexImage(uint32_t size, uint32_t seed, const std::vector<uint32_t>& flip) {
    std::string out;
    char buf[64];
    uint32_t x = seed;
    for (uint32_t a = 0; a < size; a += 16) {
        if ((a & 0xFFFF) == 0 && a != 0) {
            const unsigned hi = a >> 16;
            std::snprintf(buf, sizeof buf, ":02000004%04X%02X\n", hi,
                          (0x100 - ((2 + 4 + (hi >> 8) + (hi & 0xFF)) & 0xFF)) & 0xFF);
            out += buf;
        }
        uint8_t data[16];
        unsigned sum = 0x10 + ((a >> 8) & 0xFF) + (a & 0xFF);
        for (uint32_t i = 0; i < 16; ++i) {
            x = x * 1103515245 + 12345;
            data[i] = static_cast<uint8_t>(x >> 16);
            for (uint32_t f : flip) {
                if (f == a + i) {
                    data[i] ^= 0x5A;
                }
            }
            sum += data[i];
        }
        std::snprintf(buf, sizeof buf, ":10%04X00", a & 0xFFFF);
        out += buf;
        for (uint8_t d : data) {
            std::snprintf(buf, sizeof buf, "%02X", d);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += buf;
    }
    return out + ":00000001FF\n";
}

struct Files {
    fs::path dir;
    fs::path a64, b64, img128, outC, outSrec;

    Files() {
        std::string pattern = (fs::temp_directory_path() / "orvix-bench-ft-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        dir = pattern;
        a64 = dir / "a.hex";
        b64 = dir / "b.hex";
        img128 = dir / "img.hex";
        outC = dir / "out.c";
        outSrec = dir / "srec.c";
        std::ofstream(a64) << hexImage(0x10000, 1, {});
        std::ofstream(b64) << hexImage(0x10000, 1, {0x0123, 0x4000, 0x8888, 0xFFF0});
        std::ofstream(img128) << hexImage(0x20000, 9, {});
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

// Runs an SRecord tool as its own process; false when it could not run or crashed. srec_cmp
// exits non-zero when the files differ, which counts as a run.
bool runTool(const char* exe, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Its report ("files ... differ") would drown the benchmark's table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, exe, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

bool runSrecCmp() {
    const Files& f = files();
    return runTool("/usr/bin/srec_cmp",
                   {"srec_cmp", f.a64.string(), "-intel", f.b64.string(), "-intel"});
}

bool runSrecCatC() {
    const Files& f = files();
    return runTool("/usr/bin/srec_cat",
                   {"srec_cat", f.img128.string(), "-intel", "-o", f.outSrec.string(), "-C-Array"});
}

void BM_HexCompare64K(benchmark::State& state) {
    size_t differing = 0;
    for (auto _ : state) {
        const auto r = orvix::gen::runHexCompare(files().a64, files().b64, false);
        differing = r.result.results.size();
        benchmark::DoNotOptimize(differing);
    }
    state.counters["differing_lines"] = static_cast<double>(differing);
}
BENCHMARK(BM_HexCompare64K)->Unit(benchmark::kMillisecond);

void BM_ConvertC128K(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            orvix::gen::convertFile(files().img128, files().outC, orvix::gen::Conversion::C));
    }
}
BENCHMARK(BM_ConvertC128K)->Unit(benchmark::kMillisecond);

// Ours and theirs in every iteration, so the ratio compares like with like on a busy machine.
template <class Ours, class Theirs>
void beside(benchmark::State& state, const char* tool, Ours ours, Theirs theirs) {
    if (::access(tool, X_OK) != 0) {
        state.SkipWithError("SRecord not installed");
        return;
    }
    double o = 0, t = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        if (!theirs()) {
            state.SkipWithError("the SRecord tool failed");
            return;
        }
        const auto t2 = Clock::now();
        const double oi = std::chrono::duration<double>(t1 - t0).count();
        o += oi;
        t += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(oi);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * o / n;
    state.counters["theirs_ms"] = 1000 * t / n;
    state.counters["ours/theirs"] = t > 0 ? o / t : 0;
}

void BM_HexCompareBesideSrecCmp(benchmark::State& state) {
    beside(
        state, "/usr/bin/srec_cmp",
        [] {
            benchmark::DoNotOptimize(orvix::gen::runHexCompare(files().a64, files().b64, false));
        },
        runSrecCmp);
}
BENCHMARK(BM_HexCompareBesideSrecCmp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConvertCBesideSrecCat(benchmark::State& state) {
    beside(
        state, "/usr/bin/srec_cat",
        [] {
            benchmark::DoNotOptimize(
                orvix::gen::convertFile(files().img128, files().outC, orvix::gen::Conversion::C));
        },
        runSrecCatC);
}
BENCHMARK(BM_ConvertCBesideSrecCat)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
