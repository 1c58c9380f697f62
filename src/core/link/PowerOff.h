#pragma once
// Switching the target's supply off: shared by the connection and the flash tools, which open
// the port themselves.
#include "core/link/BridgeLink.h"

#include <chrono>

namespace orvix {

// A reply beginning with these characters acknowledges a supply command.
inline constexpr std::string_view kSupplyAck = "+$O";

// Sends "$set_status" with MODE_OFF; nothing in the KESTON and ORVIX modes or with the port
// closed. Without waiting for the reply it gives the bridge up to 500 ms to acknowledge (less
// when the acknowledgement comes sooner) and tries once more when none arrived.
void PowerOffTarget(BridgeLink& link, bool waitReply);

// The same, waiting at most `lockWait` for each turn on the link: false when another sender kept
// it that long (a write the bridge never drains), in which case nothing was sent.
bool PowerOffTargetWithin(BridgeLink& link, bool waitReply, std::chrono::milliseconds lockWait);

} // namespace orvix
