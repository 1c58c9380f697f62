#pragma once
// The one shared receive state: written by the framers on the receive thread, read and cleared
// by senders. The framers run with `mutex` held; every change of ReplyFlag is announced on
// `changed`, which is what SendCommand waits on.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace orvix {

enum ReplyFlagValue : uint8_t { kReplyNone = 0, kReplyComplete = 1, kReplyTimedOut = 2 };

struct ReplyState {
    static constexpr uint32_t kBufferSize = 2048;

    std::array<uint8_t, kBufferSize> assembly{};
    uint32_t assemblyPos = 0;
    bool terminatorSeen = false;
    uint32_t expectedEnd = 0;
    std::array<char, kBufferSize> reply{}; // zero-terminated text of the last complete reply
    std::atomic<uint8_t> ReplyFlag{kReplyNone};
    std::atomic<bool> converting{false};
    uint32_t runningSum = 0;
    uint32_t consecutiveErrors = 0;
    uint32_t goodFrames = 0;
    uint32_t badFrames = 0;
    uint32_t recordLength = 0;
    uint16_t recordSum = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;

    // Sets ReplyFlag. Caller holds `mutex` and calls changed.notify_all() once it has let go
    // of it, so a woken sender does not wake only to wait for the lock.
    void setFlagLocked(uint8_t value) { ReplyFlag.store(value, std::memory_order_release); }
    void setFlag(uint8_t value) {
        {
            std::lock_guard lock(mutex);
            setFlagLocked(value);
        }
        changed.notify_all();
    }

    // Hands the assembled frame over as the reply text and sets ReplyFlag to 1. The reply is a
    // zero-terminated text whatever the frame's length: a frame that fills all 2048 bytes gives
    // up its last character (after the '#') to the terminator. Caller holds `mutex`.
    void publishAssemblyLocked() {
        std::copy(assembly.begin(), assembly.end() - 1, reply.begin());
        reply.back() = '\0';
        setFlagLocked(kReplyComplete);
    }

    // What SendCommand clears before each command: terminator, expected end, flag, position and
    // both buffers. Caller holds `mutex`.
    void clearForCommandLocked() {
        terminatorSeen = false;
        expectedEnd = 0;
        ReplyFlag.store(kReplyNone, std::memory_order_release);
        assemblyPos = 0;
        assembly.fill(0);
        reply.fill(0);
    }

    // What opening and closing the port clear: the above plus the error count.
    void clearAll() {
        {
            std::lock_guard lock(mutex);
            clearForCommandLocked();
            consecutiveErrors = 0;
        }
        changed.notify_all();
    }

    // A copy of the reply text (up to its terminating zero).
    std::string replyText() const {
        std::lock_guard lock(mutex);
        return replyTextLocked();
    }
    std::string replyTextLocked() const {
        size_t n = 0;
        while (n < reply.size() && reply[n] != '\0') {
            ++n;
        }
        return std::string(reply.data(), n);
    }
};

} // namespace orvix
