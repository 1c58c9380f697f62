/*
 * Runs background work in numbered slots, one thread per slot, and ends it by stop request and
 * join. A start empties its slot, gives it a fresh generation number and launches a thread that
 * publishes its stop token and catches whatever escapes the work. Callers can snapshot the
 * generations and later stop just the workers from that snapshot. One mutex guards threads and
 * generations, a second the failure handler; joins happen with neither held.
 */
#include "core/base/WorkerTable.h"
#include "core/base/WorkerGuard.h"

#include <pthread.h>

#include <cstdio>

#include <algorithm>
#include <vector>

namespace orvix {

namespace {
thread_local std::stop_token tlCurrentStop;
} // namespace

// The name is cut first because pthread_setname_np rejects a longer one instead of shortening it:
// "configuration generator" becomes "configuration g".
void nameThisThread(std::string_view name) {
    // The kernel keeps 15 characters.
    const std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

std::stop_token WorkerTable::currentStop() {
    return tlCurrentStop;
}

void WorkerTable::start(int slot, Work work) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    // Called before locking, since stop() takes the same non-recursive mutex.
    stop(slot);
    std::lock_guard lock(mutex_);
    // Set under the same lock as the thread, so a snapshot never pairs a new worker with its
    // predecessor's number.
    generations_[slot] = ++started_;
    threads_[slot] = std::jthread([this, slot, work = std::move(work)](std::stop_token st) {
        nameThisThread(workerSlotName(slot));
        tlCurrentStop = st;
        if (const std::string failure = runCaught([&] { work(st); }); !failure.empty()) {
            reportFailure(slot, failure);
        }
    });
}

void WorkerTable::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(handlerMutex_);
    failureHandler_ = std::move(handler);
}

void WorkerTable::reportFailure(int slot, const std::string& what) {
    // The handler is copied out and called unlocked, so a slow one blocks nobody and it may itself
    // call setFailureHandler.
    FailureHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = failureHandler_;
    }
    if (handler) {
        // The handler may fail in turn (a sink that cannot show anything); nothing more to say.
        (void)runCaught([&] { handler(slot, what); });
    } else {
        // Nobody listens: the failure still leaves a trace for whoever started the program.
        std::fprintf(stderr, "%s failed: %s\n", workerSlotName(slot), what.c_str());
    }
}

const char* workerSlotName(int slot) {
    switch (slot) {
    case kSlotGraphFeeder:
        return "graph feeder";
    case kSlotDisplayDecoder:
        return "display decoder";
    case kSlotPollWorker:
        return "poll worker";
    case kSlotRegisterRead:
        return "register read";
    case kSlotRegisterWrite:
        return "register write";
    case kSlotHexWrite:
        return "HEX write";
    case kSlotIspRead:
        return "ISP read";
    case kSlotIspWrite:
        return "ISP write";
    case kSlotConsoleSend:
        return "console send";
    case kSlotBootloader:
        return "bootloader";
    case kSlotBootloaderFeeder:
        return "bootloader HEX feed";
    case kSlotBridgeUpgrade:
        return "bridge upgrade";
    case kSlotConfigGenerator:
        return "configuration generator";
    case kSlotHexCompare:
        return "HEX compare";
    case kSlotI2cScript:
        return "I2C script";
    default:
        return "worker";
    }
}

void WorkerTable::stop(int slot) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    std::jthread old;
    {
        std::lock_guard lock(mutex_);
        if (!threads_[slot].joinable()) {
            return;
        }
        // A thread cannot join itself, so here the request is all that happens and the thread
        // stays in its slot.
        if (threads_[slot].get_id() == std::this_thread::get_id()) {
            // A worker asking to stop its own slot just ends by returning.
            threads_[slot].request_stop();
            return;
        }
        // Moving the thread out lets the join run unlocked; a worker that calls running() or
        // generations() while winding down would otherwise deadlock with it.
        old = std::move(threads_[slot]);
    }
    old.request_stop();
    old.join();
}

void WorkerTable::stopRange(int first, int last) {
    // Ask everyone first so the workers wind down together, then join them.
    {
        std::lock_guard lock(mutex_);
        for (int s = first; s <= last && s < kSlots; ++s) {
            if (threads_[s].joinable() && threads_[s].get_id() != std::this_thread::get_id()) {
                threads_[s].request_stop();
            }
        }
    }
    // The lock is released by now because stop() takes it for each slot; its repeated stop request
    // has no effect.
    for (int s = first; s <= last && s < kSlots; ++s) {
        stop(s);
    }
}

WorkerTable::Generations WorkerTable::generations() const {
    std::lock_guard lock(mutex_);
    return generations_;
}

void WorkerTable::stopRangeSeen(int first, int last, const Generations& seen) {
    // Taken out of their slots under the lock, so a worker started meanwhile is never the one
    // stopped; then asked together and joined.
    std::vector<std::jthread> old;
    {
        std::lock_guard lock(mutex_);
        for (int s = std::max(first, 0); s <= last && s < kSlots; ++s) {
            // If a slot was at 7 in the snapshot and has since been restarted as 9, the numbers
            // differ and the new worker stays.
            if (generations_[s] == seen[s] && threads_[s].joinable()) {
                if (threads_[s].get_id() == std::this_thread::get_id()) {
                    threads_[s].request_stop();
                } else {
                    old.push_back(std::move(threads_[s]));
                }
            }
        }
    }
    for (auto& t : old) {
        t.request_stop();
    }
    for (auto& t : old) {
        t.join();
    }
}

// A slot counts as running until its thread is taken out to be joined, even if its work has
// already returned.
bool WorkerTable::running(int slot) const {
    std::lock_guard lock(mutex_);
    return slot >= 0 && slot < kSlots && threads_[slot].joinable();
}

} // namespace orvix
