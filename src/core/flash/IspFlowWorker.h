#pragma once
// The worker of one flash tool in its slot of the worker table: refuses a second start while
// one runs, stops cooperatively (the body tests its stop token at every step and wait), and lets
// a front end or a test wait for the end without polling.
#include "core/base/WorkerTable.h"
#include "core/link/BridgeLink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>

namespace orvix {

class FlowWorker {
public:
    FlowWorker(WorkerTable& table, int slot) : table_(table), slot_(slot) {}
    ~FlowWorker() { join(); }
    FlowWorker(const FlowWorker&) = delete;
    FlowWorker& operator=(const FlowWorker&) = delete;

    // Runs `work` in the slot; false (nothing started) while a body still runs.
    bool launch(std::function<void(std::stop_token)> work) {
        if (busy_.exchange(true, std::memory_order_acq_rel)) {
            return false;
        }
        std::stop_source source;
        {
            std::lock_guard lock(mutex_);
            source_ = source;
        }
        table_.start(slot_, [this, source, work = std::move(work)](std::stop_token slotToken) {
            // Stopping the slot (window closed, application ending) stops the body too.
            std::stop_callback forward(slotToken, [source]() mutable { source.request_stop(); });
            work(source.get_token());
            {
                std::lock_guard lock(mutex_);
                busy_.store(false, std::memory_order_release);
            }
            idle_.notify_all();
        });
        return true;
    }

    // Asks the running body to end at its next step; never waits.
    void stop() {
        std::lock_guard lock(mutex_);
        source_.request_stop();
    }
    bool busy() const { return busy_.load(std::memory_order_acquire); }
    bool stopRequested() const {
        std::lock_guard lock(mutex_);
        return source_.stop_requested();
    }
    // Waits for the body to end; false when it still runs after `limit`.
    bool waitIdle(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return !busy(); });
    }
    // Stops the body and joins its thread (not on a window's thread while the body runs).
    void join() {
        stop();
        table_.stop(slot_);
    }
    int slot() const { return slot_; }

private:
    WorkerTable& table_;
    const int slot_;
    std::atomic<bool> busy_{false};
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::stop_source source_;
};

// SendCommand reports success without sending while the port is closed; a flash flow must not
// take that for a reply.
inline bool sendAnswered(BridgeLink& link, std::string_view cmd, int waitBefore, int waitReply,
                         int timeoutMs) {
    return link.SendCommand(cmd, waitBefore, waitReply, timeoutMs) == 1 && link.portUsable();
}

} // namespace orvix
