#pragma once
// Waits of the flash tests: a one-shot gate a test opens to let a worker go on, and a look for a
// condition. Both end at a generous deadline, so that a fault shows as a failed test, not a hang.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace orvix::test {

class FlashGate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Looks until `f` holds, at most `limit`; true when it does.
template <class F> bool eventually(F f, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Running and not a zombie.
inline bool processAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Runs `f` on a thread of its own and waits at most `limit` for it to return. A call that never
// returns still uses the test's objects, so the suite cannot go on: it ends with a message
// instead of hanging.
template <class F> void mustReturnWithin(const char* what, F f, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([f = std::move(f), done]() mutable {
        f();
        done->set_value();
    }).detach();
    if (returned.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
}

} // namespace orvix::test
