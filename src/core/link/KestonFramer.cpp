/*
 * Searches the queued bytes for one valid frame and turns its records into touch points or a hex
 * reply text. After the start byte come a four-byte header, the payload, two checksum bytes and
 * the end byte. Searching and decoding hold st.mutex throughout, so the helpers take no lock and
 * the touch and error hooks run under it.
 */
#include "core/link/Framers.h"
#include "core/link/StreamFramerSupport.h"

#include <array>

namespace orvix {

namespace {

constexpr uint8_t kFrameStart = 0x01;
constexpr uint8_t kFrameEnd = 0x04;
constexpr uint8_t kRecordTouch = 1;
constexpr uint8_t kRecordData = 4;

uint32_t be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

void decodeTouchRecord(const uint8_t* rec, uint32_t avail, uint32_t recordLength,
                       const StreamFramerHooks& hooks) {
    if (avail < 2 || hooks.touchTable == nullptr) {
        return;
    }
    const uint32_t count = rec[0];
    TouchPointTable& table = *hooks.touchTable;
    table.setByte(0, static_cast<uint8_t>(recordLength & 0xFF));
    // Stops at the last whole entry, whatever the count byte claims: with count 3 and avail 10,
    // entries 0 and 1 are taken and entry 2 would need 14 bytes.
    for (uint32_t k = 0; k < count && 2 + 4 * k + 4 <= avail; ++k) {
        const uint8_t* e = rec + 2 + 4 * k;
        for (uint32_t i = 0; i < 4; ++i) {
            table.setByte(1 + 4 * k + i, e[i]);
        }
        // The table holds 10 points; further entries stay in the raw bytes only.
        table.setPoint(k, {static_cast<int32_t>(be16(e)), static_cast<int32_t>(be16(e + 2))});
    }
    if (hooks.touchPointsChanged) {
        hooks.touchPointsChanged();
    }
}

void writeDataReply(ReplyState& st, const uint8_t* data, uint32_t length) {
    st.converting.store(true, std::memory_order_release);
    // Lowered before the old text is wiped, so that the flag never announces a half-built reply.
    // It stays down when the block does not fit.
    st.ReplyFlag.store(kReplyNone, std::memory_order_release);
    st.reply.fill(0);
    uint32_t out = 0;
    st.reply[out++] = '$';
    // The length goes first as four hex digits: the bytes 10 20 give $00021020 and then the stream
    // ending.
    bool fits = detail::appendHexByte(st, out, static_cast<uint8_t>(length >> 8)) &&
                detail::appendHexByte(st, out, static_cast<uint8_t>(length & 0xFF));
    for (uint32_t i = 0; fits && i < length; ++i) {
        fits = detail::appendHexByte(st, out, data[i]);
    }
    if (fits && detail::appendStreamEnding(st, out)) {
        st.setFlagLocked(kReplyComplete);
    } else {
        // A block too long for the reply text is not passed on half-written.
        st.reply.fill(0);
    }
    st.assembly.fill(0);
    st.converting.store(false, std::memory_order_release);
}

void decodePayload(ReplyState& st, const uint8_t* payload, uint32_t length,
                   const StreamFramerHooks& hooks) {
    uint32_t i = 0;
    // A record may claim more than is left and push i past length; this test then ends the loop
    // before length - i could wrap around.
    while (i + 3 <= length) {
        const uint8_t type = payload[i];
        const uint32_t recordLength = be16(payload + i + 1);
        i += 3;
        const uint32_t avail = length - i;
        if (type == kRecordTouch) {
            decodeTouchRecord(payload + i, avail, recordLength, hooks);
            // A touch record is sized by its count byte, not by its length field.
            const uint32_t count = avail > 0 ? payload[i] : 0;
            i += 2 + 4 * count;
        } else if (type == kRecordData) {
            // A data record cut short by the payload's end is passed on with the length that is
            // really there.
            writeDataReply(st, payload + i, std::min(recordLength, avail));
            i += recordLength;
        } else {
            i += recordLength;
        }
    }
}

} // namespace

void runKestonFramer(ByteRing& ring, ReplyState& st, const StreamFramerHooks& hooks) {
    std::array<uint8_t, ReplyState::kBufferSize> work{};
    {
        std::lock_guard lock(st.mutex);
        // The search state is local, so a frame is recognised only if all its bytes are queued for
        // the same run.
        bool hunting = true;
        uint32_t index = 0;
        uint8_t b = 0;
        while (ring.pop(b)) {
            if (hunting) {
                if (b == kFrameStart) {
                    hunting = false;
                    index = 0;
                    st.recordLength = 0;
                    st.recordSum = 0;
                }
                continue;
            }
            if (index >= work.size()) {
                hunting = true;
                continue;
            }
            work[index++] = b;
            st.recordSum = static_cast<uint16_t>(st.recordSum + b);
            const uint32_t len = st.recordLength;
            if (index == 4 && len == 0) {
                const uint32_t announced = be16(work.data());
                const uint32_t complement = be16(work.data() + 2);
                // The payload, checksum and end byte must fit the work buffer.
                if (announced == (~complement & 0xFFFF) && announced + 3 <= work.size()) {
                    st.recordLength = announced;
                    index = 0;
                    st.consecutiveErrors = 0;
                } else {
                    st.recordLength = 0;
                    hunting = true;
                    countConsecutiveError(st, hooks);
                }
            } else if (len != 0 && index > len + 2) {
                bool good = false;
                if (work[len + 2] == kFrameEnd) {
                    // The running sum covers header and payload but not the start byte. Header 00
                    // 05 FF FA adds 510 and payload 04 00 02 10 20 adds 54, so the checksum bytes
                    // must be 02 34.
                    const uint16_t sum =
                        static_cast<uint16_t>(st.recordSum - work[len] - work[len + 1] - kFrameEnd);
                    good = sum == be16(work.data() + len);
                }
                if (good) {
                    decodePayload(st, work.data(), len, hooks);
                    break;
                }
                // A frame whose checksum or end byte is wrong is as bad as a bad header.
                hunting = true;
                countConsecutiveError(st, hooks);
            }
        }
        ring.clear();
    }
    // Pausing outside the lock leaves st.mutex free for whoever collects the reply.
    if (hooks.pause) {
        hooks.pause(5);
        hooks.pause(5);
    }
    ring.clear();
}

} // namespace orvix
