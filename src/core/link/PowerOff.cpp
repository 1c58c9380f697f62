#include "core/link/PowerOff.h"
#include "core/link/BridgeCommands.h"

#include <chrono>

namespace orvix {

namespace {
constexpr std::chrono::milliseconds kSupplyAckWait{500};
// Every caller but a disconnect waits for its turn as long as it takes.
constexpr std::chrono::milliseconds kNoLockWait = std::chrono::hours(24 * 365);
} // namespace

void PowerOffTarget(BridgeLink& link, bool waitReply) {
    PowerOffTargetWithin(link, waitReply, kNoLockWait);
}

bool PowerOffTargetWithin(BridgeLink& link, bool waitReply, std::chrono::milliseconds lockWait) {
    const ProtocolMode mode = link.protocolMode();
    if (mode == ProtocolMode::Keston || mode == ProtocolMode::Orvix || !link.port().isOpen()) {
        return true;
    }
    const std::string off = cmdSetStatus(kModeOff);
    bool turn = true;
    if (waitReply) {
        link.SendCommandWithin(lockWait, off, 0, 1, 2000, &turn);
        return turn;
    }
    // The bridge gets 500 ms to acknowledge; the wait ends as soon as it has.
    link.SendCommandWithin(lockWait, off, 0, 0, 500, &turn);
    if (!turn) {
        return false;
    }
    if (!link.waitForReplyPrefix(kSupplyAck, kSupplyAckWait)) {
        link.SendCommandWithin(lockWait, off, 0, 0, 500, &turn);
        if (!turn) {
            return false;
        }
        link.waitForReplyPrefix(kSupplyAck, kSupplyAckWait);
    }
    return true;
}

} // namespace orvix
