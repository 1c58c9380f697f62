#pragma once
// A USB serial adapter between the bridge's UART and the host. It collects the bytes its UART
// receives and hands them to the host in USB packets: when a packet's worth has gathered, or
// when its latency timer runs out after the first byte of a packet, the way FTDI chips do. At
// the usual 16 ms timer a short reply waits the whole 16 ms.
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace orvix::sim {

// Data bytes of one full-speed FTDI packet (64 bytes less two status bytes).
inline constexpr std::size_t kAdapterPacketBytes = 62;

struct AdapterPacket {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::chrono::steady_clock::time_point due; // when the host receives it
};

// The packets a message of `bytes` bytes reaches the host in; `arrivedAt(k)` is when byte k has
// fully reached the adapter. A zero timer passes the message on as one piece, on arrival.
std::vector<AdapterPacket>
adapterPackets(std::size_t bytes,
               const std::function<std::chrono::steady_clock::time_point(std::size_t)>& arrivedAt,
               std::chrono::steady_clock::duration latencyTimer,
               std::size_t packetBytes = kAdapterPacketBytes);

} // namespace orvix::sim
