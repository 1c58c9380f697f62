#include "sim/UsbAdapter.h"

#include <algorithm>

namespace orvix::sim {

std::vector<AdapterPacket>
adapterPackets(std::size_t bytes,
               const std::function<std::chrono::steady_clock::time_point(std::size_t)>& arrivedAt,
               std::chrono::steady_clock::duration latencyTimer, std::size_t packetBytes) {
    std::vector<AdapterPacket> packets;
    if (bytes == 0) {
        return packets;
    }
    if (latencyTimer <= std::chrono::steady_clock::duration::zero() || packetBytes == 0) {
        packets.push_back({0, bytes, arrivedAt(bytes - 1)});
        return packets;
    }
    for (std::size_t offset = 0; offset < bytes; offset += packetBytes) {
        const std::size_t length = std::min(packetBytes, bytes - offset);
        // A full packet goes as soon as its last byte is in; a partial one waits for the timer,
        // which started with its first byte.
        const auto complete = arrivedAt(offset + length - 1);
        const auto due =
            length == packetBytes ? complete : std::max(complete, arrivedAt(offset) + latencyTimer);
        packets.push_back({offset, length, due});
    }
    return packets;
}

} // namespace orvix::sim
