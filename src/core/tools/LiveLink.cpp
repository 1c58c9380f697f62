#include "core/tools/LiveLink.h"
#include "core/base/Interruptible.h"

namespace orvix {

bool PollPause::pause(const LiveLink& live, std::stop_token st, const ReadBoxChanged& changed) {
    if (!live.controls.readEnabled.load()) {
        return false;
    }
    // Only the poll worker talks on the link, so its own idle flag is the one that says the link
    // is free. Cleared first: a flag left from an earlier pause would let the tool in while a
    // poll is still on the wire. The worker sets it only once it has seen the box unchecked.
    live.poll.idle[0] = false;
    live.controls.readEnabled = false;
    if (changed) {
        changed(false);
    }
    while (!st.stop_requested() && !live.poll.idle[0].load()) {
        // Without a running poll worker nobody would ever set the flag.
        if (!live.linkConnected.load() || !live.workers.running(kSlotPollWorker)) {
            break;
        }
        sleepFor(st, kPollPauseStep);
    }
    return true;
}

void PollPause::resume(const LiveLink& live, const ReadBoxChanged& changed) {
    live.controls.readEnabled = true;
    if (changed) {
        changed(true);
    }
}

} // namespace orvix
