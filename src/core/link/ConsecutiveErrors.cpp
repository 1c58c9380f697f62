/*
 * Lengthens the run of bad frames; counted from 0, the twelfth is the first to warn, because 11
 * were counted before it.
 */
#include "core/link/Framers.h"
#include "core/util/Format.h"

namespace orvix {

void countConsecutiveError(ReplyState& st, const StreamFramerHooks& hooks) {
    const uint32_t before = st.consecutiveErrors;
    ++st.consecutiveErrors;
    if (before > 10) {
        ++st.consecutiveErrors;
        if (hooks.messageBar) {
            hooks.messageBar(strFormat(kBaudrateErrorFormat, static_cast<int>(before + 1)));
        }
    }
}

} // namespace orvix
