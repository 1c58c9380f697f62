#pragma once
// The link to the bridge: the one port, the shared reply state, the framer dispatch and
// SendCommand, the single send-and-wait operation every part of Orvix uses.
#include "core/base/LinkHold.h"
#include "core/base/UiSink.h"
#include "core/link/CBridgePort.h"
#include "core/link/Framers.h"
#include "core/link/ProtocolMode.h"
#include "core/link/ReplyState.h"
#include "core/link/TouchPointTable.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orvix {

inline constexpr const char* kLogTx = "TX-";
inline constexpr const char* kLogRxFormat = "RX-%s";
inline constexpr const char* kLogWaitRx = "Wait RX---";
inline constexpr const char* kLogUartSuccess = "UART/Wait RX--- Success";
inline constexpr const char* kLogUartTimeout = "UART/Wait RX--- Time out!";

class BridgeLink {
public:
    // Debug lines ("TX-…", "RX-…") go here; the receiver applies the access-level gate.
    using DebugLog = std::function<void(const std::string&)>;

    explicit BridgeLink(UiSink& sink);
    ~BridgeLink();

    // Returns 1 on success, 0 on failure, with the reply text left in the reply buffer.
    // With the port closed it returns 1 at once without transmitting; use portUsable() where a
    // command must really have gone out.
    uint8_t SendCommand(std::string_view command, int waitBefore, int waitReply, int timeoutMs);
    // As SendCommand, and on success `reply` holds the text that answered this command, taken
    // before another sender (a poll switched back on meanwhile) or a later frame can replace it.
    uint8_t SendCommand(std::string_view command, int waitBefore, int waitReply, int timeoutMs,
                        std::string& reply);
    // Runs once a bridge command is on the wire and before the wait for its reply, with the link
    // still held. A sender that has nothing to do before a known time sleeps here: the reply
    // that arrives meanwhile is kept and wakes nobody, and the time-out still counts from the
    // send. Not used in the stream modes, where the reply is the target's next frame, nor while
    // another sender waits for the link: the link is not held longer than its exchange then.
    using InFlight = std::function<void()>;
    uint8_t SendCommand(std::string_view command, int waitBefore, int waitReply, int timeoutMs,
                        std::string& reply, const InFlight& inFlight);
    // As SendCommand, but when another sender keeps the link for longer than `lockWait` (a write
    // the bridge never drains) it gives up without sending: returns 0 and sets *gotTurn false.
    uint8_t SendCommandWithin(std::chrono::milliseconds lockWait, std::string_view command,
                              int waitBefore, int waitReply, int timeoutMs,
                              bool* gotTurn = nullptr);

    std::string replyText() const { return reply_.replyText(); }
    // Waits until the reply buffer begins with `prefix` or `limit` has passed; true when it does.
    bool waitForReplyPrefix(std::string_view prefix, std::chrono::milliseconds limit);
    ReplyState& replyState() { return reply_; }
    CBridgePort& port() { return port_; }
    TouchPointTable& touchTable() { return touchTable_; }
    UiSink& sink() { return sink_; }

    // Open and the device still there.
    bool portUsable() const { return port_.isOpen() && !port_.lost(); }

    void setProtocolMode(ProtocolMode m) { mode_.store(static_cast<int>(m)); }
    ProtocolMode protocolMode() const { return static_cast<ProtocolMode>(mode_.load()); }
    // Set before a command in the stream modes; every SendCommand there clears it.
    std::atomic<bool> TxArmed{false};
    // Held while a tool (flash programming) has the link to itself.
    LinkHold toolHold;

    // `wanted` says whether lines would be kept at all (the access-level gate); while it says
    // no, the lines are not even built.
    void setDebugLog(DebugLog log, std::function<bool()> wanted = {});
    void setTouchPointsChanged(std::function<void()> fn);
    // Called once on the receive thread when the device goes away.
    void setLinkLostHandler(std::function<void()> fn);
    // Pauses the framers make between stream frames; tests may shorten them.
    void setFramerPause(std::function<void(int)> fn);

private:
    void runFramer(ByteRing& ring);
    void runFramerFor(ProtocolMode mode, ByteRing& ring);
    // Builds the line with `make` and hands it to the debug log, when one wants it.
    template <class Make> void log(Make make);
    // Waits until ReplyFlag is not 0 or the deadline passes; true when the flag changed.
    bool waitForFlag(std::chrono::steady_clock::time_point deadline);
    // Stream modes: true when a target frame completed, false on time-out or a lost device.
    bool waitForStreamFrame();
    uint8_t sendLocked(std::string_view command, int waitBefore, int waitReply, int timeoutMs,
                       std::string* reply = nullptr, const InFlight* inFlight = nullptr);

    UiSink& sink_;
    ReplyState reply_;
    TouchPointTable touchTable_;
    CBridgePort port_;
    std::atomic<int> mode_{0};
    std::timed_mutex senderMutex_;
    // Senders waiting for senderMutex_.
    std::atomic<int> waitingSenders_{0};
    // Takes senderMutex_ (within `limit`, when given), counted in waitingSenders_ meanwhile.
    std::unique_lock<std::timed_mutex> takeTurn(const std::chrono::milliseconds* limit = nullptr);
    std::mutex hooksMutex_;
    DebugLog debugLog_;
    std::function<bool()> debugWanted_;
    StreamFramerHooks hooks_;
    std::function<void()> lostHandler_;
};

} // namespace orvix
