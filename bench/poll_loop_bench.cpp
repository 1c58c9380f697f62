// The full connect-and-poll loop at rate 100 against the virtual bridge with wire-time
// emulation, per bridge type. The bridge runs as its own process (orvix-sim), so the CPU time
// measured here is the core's alone. Reports achieved polls/s beside the wire limit (bytes of
// one exchange x 10 / baud) and the core's CPU time per poll, with the thread wake-ups per poll.
//
// BM_PollFloor is the least any poll loop can cost on this machine: one thread that sleeps until
// its next 10 ms slot, writes the poll command to the same bridge and blocks in poll() until the
// reply is in - two wake-ups per poll and nothing else. It puts the core's figure in proportion:
// most of a poll's CPU time is the kernel waking threads, which on a virtual machine costs
// tens of microseconds per wake-up.
#include "../tests/support/TempHome.h"
#include "core/app/AppCore.h"
#include "core/link/ChipModels.h"
#include "core/link/SerialDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The bridge as a child process of its own, ended by its process id (never by name, so a
// bridge some other program started is left alone).
struct SimProcess {
    explicit SimProcess(const std::string& device) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string exe = ORVIX_SIM_EXE;
        std::string flag = "--device";
        std::string dev = device;
        char* argv[] = {exe.data(), flag.data(), dev.data(), nullptr};
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid = -1;
            ::close(fds[0]);
            return;
        }
        // The bridge prints its pseudo-terminal's path as the first line.
        pipe = fdopen(fds[0], "r");
        char line[256] = {};
        if (pipe && std::fgets(line, sizeof line, pipe)) {
            tty = line;
            while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) {
                tty.pop_back();
            }
        }
    }
    ~SimProcess() {
        if (pid > 0) {
            ::kill(pid, SIGINT);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (pipe) {
            std::fclose(pipe);
        }
    }
    pid_t pid = -1;
    FILE* pipe = nullptr;
    std::string tty;
};

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Times each thread of this process was switched in since it started, voluntary and forced
// alike (the third field of schedstat), by thread id.
std::map<std::string, double> threadSlices() {
    std::map<std::string, double> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "schedstat");
        double run = 0, wait = 0, slices = 0;
        if (in >> run >> wait >> slices) {
            out[task.path().filename().string()] = slices;
        }
    }
    return out;
}

// Switch-ins between two readings over every thread; a thread that began meanwhile counts all
// of its own. A thread that ended meanwhile took its count with it: `gone` says how many did.
double slicesSince(const std::map<std::string, double>& before,
                   const std::map<std::string, double>& after, int* gone) {
    double n = 0;
    for (const auto& [tid, slices] : after) {
        const auto it = before.find(tid);
        n += slices - (it == before.end() ? 0 : it->second);
    }
    for (const auto& [tid, slices] : before) {
        if (after.find(tid) == after.end()) {
            ++*gone;
        }
    }
    return n;
}

// Voluntary and forced switches of every thread, summed by thread name.
struct Switches {
    double voluntary = 0;
    double forced = 0;
};
std::map<std::string, Switches> switchesByName() {
    std::map<std::string, Switches> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        std::string key;
        double value = 0;
        Switches& s = out[name];
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" && status >> value) {
                s.voluntary += value;
            } else if (key == "nonvoluntary_ctxt_switches:" && status >> value) {
                s.forced += value;
            }
        }
    }
    return out;
}

constexpr const char* kPollCommand = "$ZQ50,08c8,0080,0081,0082,0083#OK";

void BM_PollLoop(benchmark::State& state, const char* device) {
    // A settings location of its own, so the run neither reads nor changes the user's.
    const orvix::test::TempHome home;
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
    if (!core.connection.linkConnected()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double polls = 0;
    double seconds = 0;
    double cpu = 0;
    double slices = 0;
    int gone = 0;
    std::map<std::string, Switches> byName;
    for (auto _ : state) {
        const uint64_t p0 = core.poll.totalPolls();
        const double c0 = cpuSeconds();
        const auto s0 = threadSlices();
        const auto n0 = switchesByName();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        // The benchmark's own thread wakes once at the end; it is not part of the loop.
        slices += slicesSince(s0, threadSlices(), &gone) - 1;
        for (const auto& [name, after] : switchesByName()) {
            const auto it = n0.find(name);
            byName[name].voluntary += after.voluntary - (it == n0.end() ? 0 : it->second.voluntary);
            byName[name].forced += after.forced - (it == n0.end() ? 0 : it->second.forced);
        }
        polls += static_cast<double>(core.poll.totalPolls() - p0);
    }
    // One exchange: the poll command out and the reply ("$", 2 digits per byte, "#OK") back.
    const double replyBytes = static_cast<double>(core.poll.lastDecoded().latestText.size());
    const double exchangeBytes = static_cast<double>(std::string(kPollCommand).size()) + replyBytes;
    const double baud = orvix::baudForDevice(device);
    state.counters["polls_per_s"] = polls / seconds;
    state.counters["wire_limit_per_s"] = baud / (exchangeBytes * 10.0);
    state.counters["core_cpu_us_per_poll"] = polls > 0 ? cpu / polls * 1e6 : 0;
    state.counters["thread_wakes_per_poll"] = polls > 0 ? slices / polls : 0;
    state.counters["threads_ended"] = gone;
    // Where the wake-ups come from: each named loop thread's own wake-ups (it waited and was
    // woken) and forced switches (another thread took its core) per poll.
    for (const char* name : {"port receive", "poll worker", "display decoder", "graph feeder"}) {
        const auto it = byName.find(name);
        const Switches s = it == byName.end() ? Switches{} : it->second;
        std::string key(name);
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters["woken_" + key] = polls > 0 ? s.voluntary / polls : 0;
        state.counters["forced_" + key] = polls > 0 ? s.forced / polls : 0;
    }
    core.shutdown();
}

void BM_PollFloor(benchmark::State& state, const char* device) {
    SimProcess sim(device);
    std::string error;
    const int fd = sim.tty.empty() ? -1 : orvix::serial::openDevice(sim.tty, &error);
    if (fd < 0 || !orvix::serial::configure(fd, orvix::baudForDevice(device), &error)) {
        state.SkipWithError(("cannot open the bridge: " + error).c_str());
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    // Reads until a reply's '#' and the two characters after it; the reply may come in pieces.
    const auto exchange = [fd](const std::string& cmd) {
        if (::write(fd, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) {
            return false;
        }
        std::string reply;
        while (reply.size() < 3 || reply[reply.size() - 3] != '#') {
            pollfd p{fd, POLLIN, 0};
            char buf[2048];
            const ssize_t n = ::poll(&p, 1, 1000) > 0 ? ::read(fd, buf, sizeof buf) : 0;
            if (n <= 0) {
                return false;
            }
            reply.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    // The connect sequence: supply off, select the chip, supply on.
    for (const char* c : {"$set_status,0006#OK", "$SD,0092#OK", "$set_status,0007#OK"}) {
        if (!exchange(c)) {
            state.SkipWithError("the bridge did not answer the connect sequence");
            ::close(fd);
            return;
        }
    }
    const auto period = std::chrono::milliseconds(10);
    double polls = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 300; ++i) {
            // Paced like the poll worker: the next slot, or at once after an overrun.
            next = std::max(next + period, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
            if (!exchange(kPollCommand)) {
                state.SkipWithError("the bridge did not answer a poll");
                break;
            }
            ++polls;
        }
        cpu += cpuSeconds() - c0;
    }
    ::close(fd);
    state.counters["floor_cpu_us_per_poll"] = polls > 0 ? cpu / polls * 1e6 : 0;
}

BENCHMARK_CAPTURE(BM_PollLoop, V7100, "V7100")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV2, "KV2")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV3, "KV3")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollLoop, KV5, "KV5")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollFloor, KV2, "KV2")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PollFloor, V7100, "V7100")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
