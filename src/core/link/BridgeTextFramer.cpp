#include "core/link/Framers.h"

namespace orvix {

void runBridgeTextFramer(ByteRing& ring, ReplyState& st) {
    std::lock_guard lock(st.mutex);
    uint8_t b = 0;
    uint32_t queued = ring.count();
    while (queued-- > 0 && ring.pop(b)) {
        // A reply without its ending must not run past the buffer: start the assembly over.
        if (st.assemblyPos >= ReplyState::kBufferSize) {
            st.assembly.fill(0);
            st.assemblyPos = 0;
            st.terminatorSeen = false;
            st.expectedEnd = 0;
        }
        if (b == '#') {
            st.expectedEnd = st.assemblyPos + 2;
            st.terminatorSeen = true;
        }
        st.assembly[st.assemblyPos] = b;
        if (st.terminatorSeen && st.assemblyPos == st.expectedEnd) {
            st.terminatorSeen = false;
            st.expectedEnd = 0;
            st.assemblyPos = 0;
            st.publishAssemblyLocked();
            st.assembly.fill(0);
            // Whatever else was queued waits for the next run.
            return;
        }
        ++st.assemblyPos;
    }
    ring.clear();
}

} // namespace orvix
