#include "core/link/PowerOff.h"
#include "core/link/BridgeCommands.h"

#include <chrono>
#include <thread>

namespace orvix {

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
    link.SendCommand(off, 0, 0, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (link.replyText().rfind(kSupplyAck, 0) != 0) {
        link.SendCommand(off, 0, 0, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

} // namespace orvix
