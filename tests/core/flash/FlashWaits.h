#pragma once
// Waits of the flash tests: a one-shot gate a test opens to let a worker go on, and a look for a
// condition. Both end at a generous deadline, so that a fault shows as a failed test, not a hang.
#include <chrono>
#include <condition_variable>
#include <mutex>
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

} // namespace orvix::test
