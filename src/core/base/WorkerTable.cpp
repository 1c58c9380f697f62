#include "core/base/WorkerTable.h"

namespace orvix {

namespace {
thread_local std::stop_token tlCurrentStop;
} // namespace

std::stop_token WorkerTable::currentStop() {
    return tlCurrentStop;
}

void WorkerTable::start(int slot, Work work) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    stop(slot);
    std::lock_guard lock(mutex_);
    threads_[slot] = std::jthread([work = std::move(work)](std::stop_token st) {
        tlCurrentStop = st;
        work(st);
    });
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
        if (threads_[slot].get_id() == std::this_thread::get_id()) {
            // A worker asking to stop its own slot just ends by returning.
            threads_[slot].request_stop();
            return;
        }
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
    for (int s = first; s <= last && s < kSlots; ++s) {
        stop(s);
    }
}

bool WorkerTable::running(int slot) const {
    std::lock_guard lock(mutex_);
    return slot >= 0 && slot < kSlots && threads_[slot].joinable();
}

} // namespace orvix
