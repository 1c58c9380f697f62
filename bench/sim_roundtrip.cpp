// The virtual bridge as a peer: round trip of one poll read over the pseudo-terminal, with and
// without wire-time emulation, and the CPU time the exchange costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "sim/VirtualBridge.h"

namespace {

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Sends one command and reads until its reply is complete ('#' and two characters).
bool exchange(int fd, const std::string& command) {
    if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
        return false;
    }
    std::string reply;
    while (true) {
        const std::size_t hash = reply.find('#');
        if (hash != std::string::npos && reply.size() >= hash + 3) {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            return false;
        }
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        reply.append(buf, static_cast<std::size_t>(n));
    }
}

void pollRoundTrip(benchmark::State& state, const char* device, bool wireDelay) {
    orvix::sim::Options opts;
    opts.device = device;
    opts.wireDelay = wireDelay;
    orvix::sim::VirtualBridge bridge(opts);
    std::string error;
    if (!bridge.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int fd = ::open(bridge.ttyPath().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    exchange(fd, "$set_status,0007#OK");

    const std::string poll = "$ZQ50,08c8,0080,0081,0082,0083#OK";
    const double cpu0 = cpuSeconds();
    for (auto _ : state) {
        if (!exchange(fd, poll)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    const double cpu = cpuSeconds() - cpu0;
    state.counters["cpu_us_per_poll"] =
        benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
    state.counters["polls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ::close(fd);
}

// 35 command bytes + 68 reply bytes at 250000 baud: about 4.1 ms per poll.
void BM_SimPollKV2Wire(benchmark::State& s) {
    pollRoundTrip(s, "KV2", true);
}
// The same at 57600 baud: about 17.9 ms.
void BM_SimPollV7100Wire(benchmark::State& s) {
    pollRoundTrip(s, "V7100", true);
}
// Without wire time: what the pseudo-terminal and the bridge cost by themselves.
void BM_SimPollNoWire(benchmark::State& s) {
    pollRoundTrip(s, "KV2", false);
}

BENCHMARK(BM_SimPollKV2Wire)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimPollV7100Wire)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimPollNoWire)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
