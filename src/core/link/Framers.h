#pragma once
// Receive framers, run by the receive thread over the bytes queued in m_QueueRead. The bridge
// text framer serves the two bridge modes; the UART, ORVIX and KESTON framers serve the target's
// own frame streams. Each writes complete replies into ReplyState and raises ReplyFlag.
#include "core/link/ByteRing.h"
#include "core/link/ReplyState.h"
#include "core/link/TouchPointTable.h"

#include <functional>
#include <string>

namespace orvix {

inline constexpr const char* kBaudrateErrorFormat = "Baudrate error!! : %d";
inline constexpr const char* kOrvixStatsFormat = " [%04d, %04d]";

// What the stream framers report outward; every member may be empty.
struct StreamFramerHooks {
    std::function<void(const std::string&)> messageBar; // consecutive-error warning
    std::function<void(const std::string&)> console;    // ORVIX frame statistics
    std::function<void()> touchPointsChanged;           // KESTON touch record decoded
    TouchPointTable* touchTable = nullptr;
    // Waits the framers make between frames; tests pass a no-op.
    std::function<void(int ms)> pause;
};

void runBridgeTextFramer(ByteRing& ring, ReplyState& st);
void runUartFramer(ByteRing& ring, ReplyState& st);
void runOrvixFramer(ByteRing& ring, ReplyState& st, const StreamFramerHooks& hooks);
void runKestonFramer(ByteRing& ring, ReplyState& st, const StreamFramerHooks& hooks);

// Counts one bad KESTON/ORVIX frame; past 10 in a row it warns on the message bar.
void countConsecutiveError(ReplyState& st, const StreamFramerHooks& hooks);

} // namespace orvix
