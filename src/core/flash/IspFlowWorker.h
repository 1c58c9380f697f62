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
#include <memory>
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

// Starts a flash job that takes the port over. Refused (false) while the worker runs or while
// another job holds the link. Ends a running connection first through `endConnection` (a connect
// under way or a port left open included; empty where no connection runs), then holds the link
// from the press until the body has ended, so that neither Connect, Enter nor the tick opens or
// closes the port under the job. The body opens the port once the disconnect is done; it may let
// the link go before its last report (so that a front end that starts the next job on that
// report finds the link free), else the link is let go when it returns.
using HoldingBody = std::function<void(std::stop_token, LinkHold::Scope& hold)>;
inline bool launchHoldingLink(FlowWorker& worker, BridgeLink& link,
                              const std::function<void()>& endConnection, HoldingBody body) {
    if (worker.busy() || link.toolHold.held()) {
        return false;
    }
    if (endConnection) {
        endConnection();
    }
    auto hold = std::make_shared<LinkHold::Scope>(link.toolHold.take());
    return worker.launch([hold, body = std::move(body)](std::stop_token st) {
        body(st, *hold);
        hold->release();
    });
}

// SendCommand reports success without sending while the port is closed; a flash flow must not
// take that for a reply.
inline bool sendAnswered(BridgeLink& link, std::string_view cmd, int waitBefore, int waitReply,
                         int timeoutMs) {
    return link.SendCommand(cmd, waitBefore, waitReply, timeoutMs) == 1 && link.portUsable();
}

} // namespace orvix
