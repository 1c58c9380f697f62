// The telnet side of a remote port as the receive thread sees it: what a serial server sends,
// cut into reads whose sizes the input chooses. Data never grows, every answer is one complete
// option reply, and data escaped for sending comes back unchanged through a fresh decoder.
#include "core/link/RemotePort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t step = 1 + data[0] % 64;
    std::vector<uint8_t> bytes(data + 1, data + size);

    orvix::RemotePort port(orvix::RemoteKind::Rfc2217);
    std::vector<uint8_t> replies;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const size_t n = std::min(step, bytes.size() - at);
        std::vector<uint8_t> chunk(bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(at + n));
        const size_t before = replies.size();
        if (port.takeData(chunk.data(), chunk.size(), replies) > n) {
            std::abort();
        }
        for (size_t i = before; i < replies.size(); i += 3) {
            if (replies.size() - i < 3 || replies[i] != 0xFF || replies[i + 1] < 0xFB ||
                replies[i + 1] > 0xFE) {
                std::abort();
            }
        }
    }

    orvix::RemotePort sender(orvix::RemoteKind::Rfc2217);
    orvix::RemotePort receiver(orvix::RemoteKind::Rfc2217);
    std::vector<uint8_t> wire;
    sender.encode(bytes.data(), bytes.size(), wire);
    std::vector<uint8_t> none;
    const size_t got = receiver.takeData(wire.data(), wire.size(), none);
    if (got != bytes.size() || !none.empty() ||
        !std::equal(bytes.begin(), bytes.end(), wire.begin()) ||
        sender.dataSent(bytes.data(), bytes.size(), wire.size()) != bytes.size()) {
        std::abort();
    }
    return 0;
}
