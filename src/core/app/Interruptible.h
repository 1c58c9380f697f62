#pragma once
// Waits that a worker's stop request ends at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace orvix {

// Sleeps for `d` or until stop is requested; returns false when stopped.
template <class Rep, class Period>
bool sleepFor(std::stop_token st, std::chrono::duration<Rep, Period> d) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, st, d, [] { return false; });
    return !st.stop_requested();
}

inline bool sleepUntil(std::stop_token st, std::chrono::steady_clock::time_point t) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, st, t, [] { return false; });
    return !st.stop_requested();
}

} // namespace orvix
