#include "core/link/PowerOff.h"
#include "core/link/BridgeCommands.h"

#include <chrono>

namespace orvix {

namespace {
constexpr std::chrono::milliseconds kSupplyAckWait{500};
} // namespace

void PowerOffTarget(BridgeLink& link, bool waitReply) {
    const ProtocolMode mode = link.protocolMode();
    if (mode == ProtocolMode::Keston || mode == ProtocolMode::Orvix || !link.port().isOpen()) {
        return;
    }
    const std::string off = cmdSetStatus(kModeOff);
    if (waitReply) {
        link.SendCommand(off, 0, 1, 2000);
        return;
    }
    // The bridge gets 500 ms to acknowledge; the wait ends as soon as it has.
    link.SendCommand(off, 0, 0, 500);
    if (!link.waitForReplyPrefix(kSupplyAck, kSupplyAckWait)) {
        link.SendCommand(off, 0, 0, 500);
        link.waitForReplyPrefix(kSupplyAck, kSupplyAckWait);
    }
}

} // namespace orvix
