// The whole receive path as the receive thread runs it: link bytes arrive in chunks whose sizes
// the input chooses, go into the port's ring (or are dropped whole when it is full), and the
// framer of the protocol mode the input's first byte picks turns them into replies in the shared
// reply state and touch points in the table. Replies stay zero-terminated text inside their
// buffers, the flag keeps its three values and the ring never holds more than it can.
#include "core/link/BridgeLink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

orvix::BridgeLink& link() {
    static orvix::NullSink sink;
    static orvix::BridgeLink instance(sink);
    static const bool once = [] {
        instance.setFramerPause([](int) {}); // the stream framers' pauses are real sleeps
        return true;
    }();
    (void)once;
    return instance;
}

void check(orvix::BridgeLink& l) {
    orvix::ReplyState& state = l.replyState();
    std::lock_guard lock(state.mutex);
    if (state.ReplyFlag.load() > orvix::kReplyTimedOut ||
        state.assemblyPos > orvix::ReplyState::kBufferSize ||
        std::memchr(state.reply.data(), '\0', state.reply.size()) == nullptr ||
        l.port().queue().count() >= orvix::ByteRing::kSlots) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    orvix::BridgeLink& l = link();
    l.setProtocolMode(static_cast<orvix::ProtocolMode>(data[0] % 5));
    l.replyState().clearAll();
    orvix::ByteRing& ring = l.port().queue();
    for (uint8_t b = 0; ring.pop(b);) {
    }
    size_t pos = 1;
    while (pos < size) {
        // One length byte, then that many bytes of the chunk (a length of 0 means 256).
        size_t n = data[pos++];
        n = n == 0 ? 256 : n;
        n = std::min(n, size - pos);
        l.port().queueChunk(data + pos, n);
        pos += n;
        l.port().frameQueued();
        check(l);
    }
    return 0;
}
