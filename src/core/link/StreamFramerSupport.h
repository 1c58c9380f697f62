#pragma once
// Helpers shared by the ORVIX and KESTON framers: upper-case hexadecimal reply text.
#include "core/link/ReplyState.h"

#include <cstdint>

namespace orvix::detail {

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

// Appends two upper-case hexadecimal digits at reply[pos]; false when they would not fit
// (a zero terminator always stays).
inline bool appendHexByte(ReplyState& st, uint32_t& pos, uint8_t b) {
    if (pos + 2 >= ReplyState::kBufferSize) {
        return false;
    }
    st.reply[pos++] = kUpperHex[b >> 4];
    st.reply[pos++] = kUpperHex[b & 0x0F];
    return true;
}

// Replies made from target frames end in "#9A", not "#OK".
inline bool appendStreamEnding(ReplyState& st, uint32_t& pos) {
    if (pos + 3 >= ReplyState::kBufferSize) {
        return false;
    }
    st.reply[pos++] = '#';
    st.reply[pos++] = '9';
    st.reply[pos++] = 'A';
    return true;
}

} // namespace orvix::detail
