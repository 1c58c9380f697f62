// The full connect-and-poll loop at rate 100 against the virtual bridge with wire-time
// emulation, per bridge type. The bridge runs as its own process (orvix-sim), so the CPU time
// measured here is the core's alone. Reports achieved polls/s beside the wire limit (bytes of
// one exchange x 10 / baud) and the core's CPU time per poll.
#include "core/app/AppCore.h"
#include "core/link/ChipModels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

struct SimProcess {
    explicit SimProcess(const std::string& device) {
        const std::string cmd = std::string(ORVIX_SIM_EXE) + " --device " + device;
        pipe = popen(("exec " + cmd).c_str(), "r");
        char line[256] = {};
        if (pipe && std::fgets(line, sizeof line, pipe)) {
            tty = line;
            while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) {
                tty.pop_back();
            }
        }
    }
    ~SimProcess() {
        if (pipe) {
            std::system("pkill -INT -f 'orvix-sim --device' >/dev/null 2>&1");
            pclose(pipe);
        }
    }
    FILE* pipe = nullptr;
    std::string tty;
};

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_PollLoop(benchmark::State& state, const char* device) {
    const auto home = std::filesystem::temp_directory_path() / "orvix-bench-home";
    std::filesystem::create_directories(home);
    setenv("ORVIX_HOME", home.c_str(), 1);
    SimProcess sim(device);
    if (sim.tty.empty()) {
        state.SkipWithError("orvix-sim did not start");
        return;
    }
    orvix::NullSink sink;
    orvix::AppCore core(sink);
    core.controls.setPortName(sim.tty);
    core.controls.setDeviceName(device);
    core.controls.pollRate = 100;
    core.connection.ToggleConnection();
    core.connection.waitConnectFinished();
    if (!core.connection.linkConnected()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double polls = 0;
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const uint64_t p0 = core.poll.totalPolls();
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        polls += static_cast<double>(core.poll.totalPolls() - p0);
    }
    // One exchange: the poll command out and the reply ("$", 2 digits per byte, "#OK") back.
    const double replyBytes = static_cast<double>(core.poll.lastDecoded().latestText.size());
    const double exchangeBytes =
        static_cast<double>(std::string("$ZQ50,08c8,0080,0081,0082,0083#OK").size()) + replyBytes;
    const double baud = orvix::baudForDevice(device);
    state.counters["polls_per_s"] = polls / seconds;
    state.counters["wire_limit_per_s"] = baud / (exchangeBytes * 10.0);
    state.counters["core_cpu_us_per_poll"] = polls > 0 ? cpu / polls * 1e6 : 0;
    core.shutdown();
}

BENCHMARK_CAPTURE(BM_PollLoop, V7100, "V7100")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV2, "KV2")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV3, "KV3")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV5, "KV5")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
