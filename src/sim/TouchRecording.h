#pragma once
// Two of the virtual bridge's touch sensors polled at 100 Hz, laid out over 32 channels: the
// keys' deltas over baseline of the first sensor on channels 0..7 and its baselines on 8..15,
// the second sensor's on 16..23 and 24..31. Quiet deltas and slowly drifting baselines with a
// touch now and then: what a chart of a real panel mostly shows.
#include <array>
#include <cstdint>
#include <vector>

namespace orvix::sim {

std::vector<std::array<uint32_t, 32>> touchRecording(int samples);

} // namespace orvix::sim
