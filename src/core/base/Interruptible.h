#pragma once
// Waits that a worker's stop request ends at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace orvix {

// Sleeps for `d` or until stop is requested; returns false when stopped.
inline bool sleepUntil(std::stop_token st, std::chrono::steady_clock::time_point t) {
    // One waiter per thread: nothing else ever notifies it, only the stop request wakes it.
    thread_local std::mutex m;
    thread_local std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, st, t, [] { return false; });
    return !st.stop_requested();
}

template <class Rep, class Period>
bool sleepFor(std::stop_token st, std::chrono::duration<Rep, Period> d) {
    return sleepUntil(st, std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
}

} // namespace orvix
