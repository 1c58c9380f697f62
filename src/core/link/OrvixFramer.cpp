/*
 * Drains a byte ring into an assembly buffer and, when a "#OK" arrives, turns the frame held there
 * into reply text. The loop works on the ReplyState under its mutex, which it gives up after each
 * converted frame so that waiters and hooks can run. A frame counts as good when its payload sum
 * matches and the text fits; the outcome sets the reply flag and the counters.
 */
#include "core/link/Framers.h"
#include "core/link/StreamFramerSupport.h"
#include "core/util/Format.h"

namespace orvix {

namespace {

// Rewrites the frame held in the assembly buffer ('$', payload, checksum high, low, "#OK") into
// reply text and checks its sum. Returns true for a good frame.
bool convertFrame(ReplyState& st) {
    const uint32_t n = st.assemblyPos;
    st.converting.store(true, std::memory_order_release);
    st.ReplyFlag.store(kReplyNone, std::memory_order_release);
    st.reply.fill(0);
    st.reply[0] = '$';
    uint32_t out = 1;
    // Six bytes is the shortest frame: '$', two checksum bytes and "#OK" around an empty payload.
    bool fits = n >= 6;
    for (uint32_t i = 1; fits && i + 4 <= n; ++i) {
        const uint8_t b = st.assembly[i];
        fits = detail::appendHexByte(st, out, b);
        // The two checksum bytes are shown in the reply but stay out of the sum. With n = 8 the
        // payload is at 1 and 2, the checksum at 3 and 4: payload 01 FF sums to 0x0100, so 01 00
        // must follow.
        if (i + 5 != n && i + 4 != n) {
            st.runningSum += b;
        }
    }
    if (!fits) {
        // A frame too long for the reply buffer (or with no checksum at all) cannot be shown.
        return false;
    }
    const uint16_t expected = static_cast<uint16_t>(st.assembly[n - 5] * 256u + st.assembly[n - 4]);
    return static_cast<uint16_t>(st.runningSum & 0xFFFF) == expected &&
           detail::appendStreamEnding(st, out);
}

} // namespace

void runOrvixFramer(ByteRing& ring, ReplyState& st, const StreamFramerHooks& hooks) {
    std::unique_lock lock(st.mutex);
    uint8_t b = 0;
    while (ring.pop(b)) {
        uint32_t p = st.assemblyPos;
        if (b == 'K' && p >= 2 && p <= ReplyState::kBufferSize && st.assembly[p - 1] == 'O' &&
            st.assembly[p - 2] == '#') {
            // A terminator without a leading '$' ends no frame, so the collected bytes go and the
            // 'K' is not stored.
            if (st.assembly[0] != '$') {
                st.assembly.fill(0);
                st.assemblyPos = 0;
                continue;
            }
            st.terminatorSeen = true;
        }
        if (b == 'T' && p >= 2 && p <= ReplyState::kBufferSize && st.assembly[p - 1] == 'S' &&
            st.assembly[p - 2] == '$') {
            // "$ST" restarts assembly with just the '$' kept; whatever was collected before it is
            // dropped.
            st.assembly.fill(0);
            st.assembly[0] = '$';
            st.assemblyPos = 1;
            continue;
        }
        if (p >= ReplyState::kBufferSize) {
            st.assemblyPos = 0;
            // The 'K' that arrives with the buffer exactly full has already set this flag; left
            // set, it would end the next frame at its first byte.
            st.terminatorSeen = false;
            continue;
        }
        st.assembly[p] = b;
        st.assemblyPos = ++p;
        if (!st.terminatorSeen) {
            continue;
        }
        st.terminatorSeen = false;
        const bool good = convertFrame(st);
        st.runningSum = 0;
        if (good) {
            st.consecutiveErrors = 0;
            ++st.goodFrames;
            st.setFlagLocked(kReplyComplete);
            st.assembly.fill(0);
            // Cleared last, so a reader that sees it false with acquire ordering also sees the
            // finished reply and flag.
            st.converting.store(false, std::memory_order_release);
        } else {
            ++st.badFrames;
            st.setFlagLocked(kReplyNone);
            st.assembly.fill(0);
            st.reply.fill(0);
            st.converting.store(false, std::memory_order_release);
            countConsecutiveError(st, hooks);
        }
        // The text is built while the mutex still guards the counters; the hooks then run without
        // the lock.
        const std::string stats = strFormat(kOrvixStatsFormat, static_cast<int>(st.badFrames),
                                            static_cast<int>(st.goodFrames));
        lock.unlock();
        st.changed.notify_all();
        if (hooks.console) {
            hooks.console(stats);
        }
        if (good && hooks.pause) {
            hooks.pause(5);
        }
        lock.lock();
    }
    ring.clear();
}

} // namespace orvix
