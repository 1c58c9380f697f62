#pragma once
// What the register and I2C tools use of a connection: the link, the settings the workers read,
// the setting bar's "Read" box, the poll loop (idle flags, pending command, live block) and the
// worker slots. The tools sit below the connection, so the front end hands these over.
#include "core/base/RuntimeSettings.h"
#include "core/base/WorkerTable.h"
#include "core/link/BridgeLink.h"
#include "core/live/LiveControls.h"
#include "core/live/PollLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>

namespace orvix {

struct LiveLink {
    BridgeLink& link;
    RuntimeSettings& settings;
    LiveControls& controls;
    PollLoop& poll;
    const std::atomic<bool>& linkConnected;
    WorkerTable& workers;

    // The port is open and a connection polls on it.
    bool connected() const { return link.port().isOpen() && linkConnected.load(); }
};

// How often a paused tool looks at the poll worker's idle flag again.
inline constexpr std::chrono::milliseconds kPollPauseStep{500};

// Switches live polling off for a tool that needs the link to itself. `readBoxChanged` lets the
// front end's "Read" box follow (called on the worker's thread).
class PollPause {
public:
    using ReadBoxChanged = std::function<void(bool checked)>;

    // When the "Read" box is checked: unchecks it and waits until the poll worker has gone idle
    // (or the connection has gone, or stop is requested). Returns true when this call switched
    // polling off, so the caller must switch it back on.
    static bool pause(const LiveLink& live, std::stop_token st, const ReadBoxChanged& changed);
    // Checks the "Read" box again.
    static void resume(const LiveLink& live, const ReadBoxChanged& changed);
};

} // namespace orvix
