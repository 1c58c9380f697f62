/*
 * Assembles '$'...#OK replies byte by byte, keeping partial frames in the shared state between
 * calls. It sets the flag under the lock but notifies nobody, so waking waiters is left to the
 * caller.
 */
#include "core/link/Framers.h"

namespace orvix {

void runUartFramer(ByteRing& ring, ReplyState& st) {
    std::lock_guard lock(st.mutex);
    uint8_t b = 0;
    while (ring.pop(b)) {
        if (st.assemblyPos == 0 && b != '$') {
            continue;
        }
        if (b == '$') {
            st.assembly.fill(0);
            st.assemblyPos = 0;
        }
        const uint32_t p = st.assemblyPos;
        // For "$1#OK", K arrives at p = 4 with O at 3 and # at 2. After publishing, assembly[0] is
        // zero, so a stray "#OK" cannot publish again.
        if (b == 'K' && p >= 2 && st.assembly[p - 1] == 'O' && st.assembly[p - 2] == '#' &&
            st.assembly[0] == '$') {
            st.terminatorSeen = true;
        }
        if (p < ReplyState::kBufferSize) {
            st.assembly[p] = b;
            ++st.assemblyPos;
            if (st.terminatorSeen) {
                st.terminatorSeen = false;
                st.publishAssemblyLocked();
                // The position is kept: everything up to the next '$' is ignored.
                st.assembly.fill(0);
            }
        } else {
            st.assembly.fill(0);
            st.assemblyPos = 0;
        }
    }
    ring.clear();
}

} // namespace orvix
