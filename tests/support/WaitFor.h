#pragma once
// Waiting for a condition in tests without a window: a generous deadline, never a fixed sleep.
#include <chrono>
#include <thread>

namespace orvix::test {

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

} // namespace orvix::test
