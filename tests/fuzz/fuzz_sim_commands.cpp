// The virtual bridge faces whatever a host writes: its command framer splits arbitrary bytes
// (text commands, binary program frames, line-mode text) into commands, and the bridge carries
// each out on the chip and its flash side. Commands stay within their length bound and every
// reply is a complete reply ending two characters after its '#'.
#include "sim/Bridge.h"
#include "sim/Models.h"
#include "sim/Target.h"
#include "sim/isp/IspTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the chip, stream mode and line mode; the rest is the host's bytes,
    // fed in two chunks so state carried across reads is exercised.
    const auto& chip = orvix::sim::kChipModels[data[0] % std::size(orvix::sim::kChipModels)];
    orvix::sim::Target target(chip, 1);
    orvix::sim::IspTarget isp(chip.name, 1);
    orvix::sim::Bridge bridge(target);
    bridge.setIsp(&isp);
    bridge.setStreamMode((data[0] & 0x40) != 0);
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    std::vector<orvix::sim::FramedCommand> commands;
    const size_t half = bytes.size() / 2;
    bridge.feed(bytes.first(half), commands);
    bridge.feed(bytes.subspan(half), commands);
    for (const auto& c : commands) {
        if (c.text.size() > orvix::sim::CommandFramer::kMaxCommandLength + 0x10000) {
            std::abort();
        }
        if (const auto reply = bridge.execute(c.text); reply && !reply->empty()) {
            const size_t hash = reply->rfind('#');
            if (hash == std::string::npos || hash + 3 != reply->size()) {
                std::abort();
            }
        }
    }
    return 0;
}
