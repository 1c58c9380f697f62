// The file tools beside SRecord as whole programs: every run starts `orvix-cli` and the SRecord
// tool the same way (posix_spawn, output to /dev/null or a file in a temporary folder, wait),
// alternately, so a busy machine slows both alike. Each benchmark reports the median of its runs
// for both, wall and processor time, and "ours/theirs" (below 1: ours is faster). Images of 64 KiB
// and 128 KiB; the larger one needs extended linear address records. The in-process micro
// benchmarks at the end time the work alone, without process start-up.
#include "../tests/support/TempDir.h"
#include "core/gen/FileConversions.h"
#include "core/gen/HexCompare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSrecCmp = "/usr/bin/srec_cmp";
constexpr const char* kSrecCat = "/usr/bin/srec_cat";
constexpr int kRuns = 15;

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

// Per size: image A, image B (A with a few bytes changed, one past 64 KiB in the large one).
struct Files {
    orvix::test::TempDir temp{"orvix-bench-ft-"};
    const fs::path& dir = temp.path();

    Files() {
        if (!temp.made()) {
            return;
        }
        for (const uint32_t kib : {64u, 128u}) {
            const uint32_t size = kib * 1024;
            std::ofstream(a(kib)) << hexImage(size, kib, {});
            std::ofstream(b(kib)) << hexImage(size, kib, {0x0123, 0x4000, 0x8888, size - 16});
        }
    }
    fs::path a(uint32_t kib) const { return dir / ("a" + std::to_string(kib) + ".hex"); }
    fs::path b(uint32_t kib) const { return dir / ("b" + std::to_string(kib) + ".hex"); }
    fs::path out(const char* name) const { return dir / name; }
};

Files& files() {
    static Files f;
    return f;
}

// Starts `argv` as its own process with stdout and stderr on /dev/null and waits for it; false
// when it could not start, crashed or exited with a code outside `okCodes`. `*cpuSeconds` is the
// processor time the process used (user and system), which a busy machine disturbs far less than
// the wall time; `*faults` its page faults, which on a virtual machine can cost more than the
// work itself (loading shared libraries, first touch of fresh memory).
bool runProgram(const char* exe, std::vector<std::string> args, const std::vector<int>& okCodes,
                double* cpuSeconds, double* faults) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe));
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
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
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    *faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    return WIFEXITED(status) &&
           std::find(okCodes.begin(), okCodes.end(), WEXITSTATUS(status)) != okCodes.end();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Command {
    const char* exe;
    std::vector<std::string> args;
    std::vector<int> okCodes;
};

// Ours and theirs alternately in every iteration; the reported time is ours.
void beside(benchmark::State& state, const Command& ours, const Command& theirs) {
    if (::access(theirs.exe, X_OK) != 0) {
        state.SkipWithError((std::string(theirs.exe) + " is not installed").c_str());
        return;
    }
    std::vector<double> o, t, oCpu, tCpu, oFaults, tFaults;
    for (auto _ : state) {
        double oc = 0, tc = 0, of = 0, tf = 0;
        const auto t0 = Clock::now();
        const bool oursRan = runProgram(ours.exe, ours.args, ours.okCodes, &oc, &of);
        const auto t1 = Clock::now();
        const bool theirsRan = runProgram(theirs.exe, theirs.args, theirs.okCodes, &tc, &tf);
        const auto t2 = Clock::now();
        if (!oursRan || !theirsRan) {
            state.SkipWithError((std::string(oursRan ? theirs.exe : ours.exe) +
                                 " failed or gave an unexpected exit code")
                                    .c_str());
            return;
        }
        o.push_back(std::chrono::duration<double>(t1 - t0).count());
        t.push_back(std::chrono::duration<double>(t2 - t1).count());
        oCpu.push_back(oc);
        tCpu.push_back(tc);
        oFaults.push_back(of);
        tFaults.push_back(tf);
        state.SetIterationTime(o.back());
    }
    const double om = median(o), tm = median(t), ocm = median(oCpu), tcm = median(tCpu);
    state.counters["ours_ms"] = 1000 * om;
    state.counters["theirs_ms"] = 1000 * tm;
    state.counters["ours/theirs"] = tm > 0 ? om / tm : 0;
    state.counters["ours_cpu_ms"] = 1000 * ocm;
    state.counters["theirs_cpu_ms"] = 1000 * tcm;
    state.counters["cpu_ours/theirs"] = tcm > 0 ? ocm / tcm : 0;
    state.counters["ours_faults"] = median(oFaults);
    state.counters["theirs_faults"] = median(tFaults);
}

uint32_t kibOf(const benchmark::State& state) {
    return static_cast<uint32_t>(state.range(0));
}

// Both report the differing images with exit code 1 ("mismatch"); anything else is a fault.
void BM_ProcessHexCompareVsSrecCmp(benchmark::State& state) {
    const Files& f = files();
    const uint32_t kib = kibOf(state);
    beside(state, {ORVIX_CLI_EXE, {"hex", "compare", f.a(kib), f.b(kib)}, {1}},
           {kSrecCmp, {f.a(kib), "-intel", f.b(kib), "-intel"}, {1, 2}});
}

// Loading the image and summing it, against SRecord loading it and writing the binary.
void BM_ProcessHexChecksumVsSrecCat(benchmark::State& state) {
    const Files& f = files();
    const uint32_t kib = kibOf(state);
    beside(state, {ORVIX_CLI_EXE, {"hex", "checksum", "--chip", "ZQ5.0", f.a(kib)}, {0}},
           {kSrecCat, {f.a(kib), "-intel", "-o", f.out("srec.bin"), "-binary"}, {0}});
}

void BM_ProcessConvertCVsSrecCat(benchmark::State& state) {
    const Files& f = files();
    const uint32_t kib = kibOf(state);
    beside(state, {ORVIX_CLI_EXE, {"convert", "c", f.a(kib), "-o", f.out("ours.c")}, {0}},
           {kSrecCat, {f.a(kib), "-intel", "-o", f.out("srec.c"), "-C-Array"}, {0}});
}

BENCHMARK(BM_ProcessHexCompareVsSrecCmp)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessHexChecksumVsSrecCat)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessConvertCVsSrecCat)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up alone: the cost every command above pays before it reads a byte.
void BM_ProcessStartup(benchmark::State& state) {
    beside(state, {ORVIX_CLI_EXE, {"--help"}, {0}}, {kSrecCmp, {"--version"}, {0}});
}
BENCHMARK(BM_ProcessStartup)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HexCompare(benchmark::State& state) {
    const uint32_t kib = kibOf(state);
    size_t differing = 0;
    for (auto _ : state) {
        const auto r = orvix::gen::runHexCompare(files().a(kib), files().b(kib), false);
        differing = r.result.results.size();
        benchmark::DoNotOptimize(differing);
    }
    state.counters["differing_lines"] = static_cast<double>(differing);
}
BENCHMARK(BM_HexCompare)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_ConvertC(benchmark::State& state) {
    const uint32_t kib = kibOf(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvix::gen::convertFile(files().a(kib), files().out("micro.c"),
                                                         orvix::gen::Conversion::C));
    }
}
BENCHMARK(BM_ConvertC)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace
