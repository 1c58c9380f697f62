/*
 * Sends commands over a port and pairs them with the replies that the framers build from received
 * bytes. A sender takes its turn on senderMutex_, prepares the reply state as the protocol mode
 * requires, writes, and waits on reply_.changed for a flag or a deadline. On the receiving side
 * the port calls runFramer, which picks the framer for the mode and wakes the waiters. The framer
 * hooks, the log and the lost handler are guarded by hooksMutex_ and copied out, so that they run
 * without it.
 */
#include "core/link/BridgeLink.h"
#include "core/util/Format.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvix {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The waits of the protocol: 1000 steps of 10 ms for a bridge reply, 10000 steps of 1 ms for
// a target frame.
constexpr milliseconds kBridgeWaitLimit{10000};
constexpr milliseconds kStreamWaitLimit{10000};
constexpr milliseconds kReplyBodyWait{1000};
constexpr size_t kMaxCommandChars = 256;
} // namespace

BridgeLink::BridgeLink(UiSink& sink) : sink_(sink), port_(reply_, sink) {
    hooks_.touchTable = &touchTable_;
    hooks_.messageBar = [this](const std::string& t) { sink_.messageBar(t); };
    hooks_.console = [this](const std::string& t) { sink_.console(t); };
    hooks_.pause = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
    port_.setFrameRunner([this](ByteRing& ring) { runFramer(ring); });
    port_.setLostHandler([this] {
        // Copied under the lock and called outside it, so the handler may itself use a setter that
        // takes hooksMutex_ without a deadlock.
        std::function<void()> fn;
        {
            std::lock_guard lock(hooksMutex_);
            fn = lostHandler_;
        }
        if (fn) {
            fn();
        }
    });
}

// Closes the port while all members still exist, because its callbacks reach back into this
// object.
BridgeLink::~BridgeLink() {
    port_.Close();
}

void BridgeLink::setDebugLog(DebugLog log, std::function<bool()> wanted) {
    std::lock_guard lock(hooksMutex_);
    debugLog_ = std::move(log);
    debugWanted_ = std::move(wanted);
}

void BridgeLink::setTouchPointsChanged(std::function<void()> fn) {
    std::lock_guard lock(hooksMutex_);
    hooks_.touchPointsChanged = std::move(fn);
}

void BridgeLink::setLinkLostHandler(std::function<void()> fn) {
    std::lock_guard lock(hooksMutex_);
    lostHandler_ = std::move(fn);
}

// Replaces the real sleep set by the constructor. A framer already running keeps the hooks it
// copied when it started.
void BridgeLink::setFramerPause(std::function<void(int)> fn) {
    std::lock_guard lock(hooksMutex_);
    hooks_.pause = std::move(fn);
}

// Takes a callable instead of a string, so the text is built only when a log is set and wanted.
// debugWanted_ is called with hooksMutex_ held and must not call anything that takes it again.
template <class Make> void BridgeLink::log(Make make) {
    DebugLog fn;
    {
        std::lock_guard lock(hooksMutex_);
        if (!debugLog_ || (debugWanted_ && !debugWanted_())) {
            return;
        }
        fn = debugLog_;
    }
    fn(make());
}

void BridgeLink::runFramer(ByteRing& ring) {
    runFramerFor(protocolMode(), ring);
    // The framers set ReplyFlag under the state's lock; waiters are woken once it is free.
    reply_.changed.notify_all();
}

void BridgeLink::runFramerFor(ProtocolMode mode, ByteRing& ring) {
    if (mode == ProtocolMode::Bit10 || mode == ProtocolMode::Bit7) {
        runBridgeTextFramer(ring, reply_);
        return;
    }
    if (mode == ProtocolMode::Uart) {
        runUartFramer(ring, reply_);
        return;
    }
    // With a copy the framer can call hooks without holding hooksMutex_, and a setter need not
    // wait for it to finish. The copy still points to the one shared touchTable_.
    StreamFramerHooks hooks;
    {
        std::lock_guard lock(hooksMutex_);
        hooks = hooks_;
    }
    if (mode == ProtocolMode::Keston) {
        runKestonFramer(ring, reply_, hooks);
    } else {
        runOrvixFramer(ring, reply_, hooks);
    }
}

// True for any flag but kReplyNone, a time-out included, so callers must check which one was set.
// A flag that is already set returns at once.
bool BridgeLink::waitForFlag(Clock::time_point deadline) {
    std::unique_lock lock(reply_.mutex);
    return reply_.changed.wait_until(lock, deadline, [this] {
        return reply_.ReplyFlag.load(std::memory_order_acquire) != kReplyNone;
    });
}

// Asks lost() before waiting as well, so that a device already gone does not cost the 10 s limit.
bool BridgeLink::waitForStreamFrame() {
    // A lost device wakes the wait with the time-out flag: that is no frame.
    return !port_.lost() && waitForFlag(Clock::now() + kStreamWaitLimit) && !port_.lost() &&
           reply_.ReplyFlag.load(std::memory_order_acquire) == kReplyComplete;
}

// Tests the reply text rather than the flag; rfind from position 0 is a starts-with test. An empty
// prefix matches at once.
bool BridgeLink::waitForReplyPrefix(std::string_view prefix, milliseconds limit) {
    std::unique_lock lock(reply_.mutex);
    return reply_.changed.wait_until(
        lock, Clock::now() + limit, [&] { return reply_.replyTextLocked().rfind(prefix, 0) == 0; });
}

// A sender is counted from before it asks for the mutex until it has it or gives up, which lets
// sendLocked see that somebody is queued. With a limit the returned lock may not be owned, so the
// caller must check owns_lock().
std::unique_lock<std::timed_mutex> BridgeLink::takeTurn(const milliseconds* limit) {
    waitingSenders_.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock sender(senderMutex_, std::defer_lock);
    if (limit == nullptr) {
        sender.lock();
    } else {
        (void)sender.try_lock_for(*limit);
    }
    waitingSenders_.fetch_sub(1, std::memory_order_acq_rel);
    return sender;
}

uint8_t BridgeLink::SendCommand(std::string_view command, int waitBefore, int waitReply,
                                int timeoutMs) {
    // Held until sendLocked has returned, so no other sender can clear the reply state while this
    // reply is awaited.
    const auto sender = takeTurn();
    return sendLocked(command, waitBefore, waitReply, timeoutMs);
}

uint8_t BridgeLink::SendCommand(std::string_view command, int waitBefore, int waitReply,
                                int timeoutMs, std::string& reply) {
    const auto sender = takeTurn();
    // Stays empty unless a text mode receives a reply body with waitReply 1.
    reply.clear();
    return sendLocked(command, waitBefore, waitReply, timeoutMs, &reply);
}

uint8_t BridgeLink::SendCommand(std::string_view command, int waitBefore, int waitReply,
                                int timeoutMs, std::string& reply, const InFlight& inFlight) {
    const auto sender = takeTurn();
    reply.clear();
    return sendLocked(command, waitBefore, waitReply, timeoutMs, &reply, &inFlight);
}

uint8_t BridgeLink::SendCommandWithin(milliseconds lockWait, std::string_view command,
                                      int waitBefore, int waitReply, int timeoutMs, bool* gotTurn) {
    const auto sender = takeTurn(&lockWait);
    const bool turn = sender.owns_lock();
    if (gotTurn != nullptr) {
        *gotTurn = turn;
    }
    // 0 stands for a missed turn as well as a failed command; gotTurn tells the two apart.
    return turn ? sendLocked(command, waitBefore, waitReply, timeoutMs) : 0;
}

// The caller must hold the sender's turn. The mode is read once, so a change during the call
// cannot mix two protocols. The Uart, Keston and Orvix branches wait for a frame whatever
// waitReply says, and use neither reply nor inFlight.
uint8_t BridgeLink::sendLocked(std::string_view command, int waitBefore, int waitReply,
                               int timeoutMs, std::string* reply, const InFlight* inFlight) {
    const ProtocolMode mode = protocolMode();
    const auto timeout = milliseconds(std::max(timeoutMs, 0));
    // Timer 1 fires (ReplyFlag = 2) only when its time-out comes within the step-limited wait.
    const auto armedWait = [&](milliseconds limit, Clock::time_point start) {
        // With timeoutMs 300 the flag turns to timed out after 300 ms; with 20000 the wait ends at
        // the 10 s limit and the flag stays kReplyNone.
        const bool fires = timeout <= limit;
        if (!waitForFlag(start + std::min(timeout, limit)) && fires) {
            std::lock_guard lock(reply_.mutex);
            // Checked again under the lock: a reply may land between the end of the wait and this
            // line and must not be overwritten.
            if (reply_.ReplyFlag.load() == kReplyNone) {
                reply_.setFlagLocked(kReplyTimedOut);
            }
        }
    };

    if (waitBefore == 1) {
        // Lets a reply still owed to an earlier command arrive before the state is cleared.
        armedWait(kBridgeWaitLimit, Clock::now());
    }
    // Keston and Orvix keep their state, so a frame that has already arrived satisfies the wait
    // below at once.
    if (mode != ProtocolMode::Keston && mode != ProtocolMode::Orvix) {
        std::lock_guard lock(reply_.mutex);
        reply_.clearForCommandLocked();
    }
    if (!port_.isOpen()) {
        // A closed port succeeds without sending; one whose device went away fails.
        return port_.lost() ? 0 : 1;
    }
    const std::string_view text = command.substr(0, std::min(command.size(), kMaxCommandChars));

    if (mode == ProtocolMode::Uart) {
        // The exchange uses up the arming: the text goes out once per setting of TxArmed, and
        // later calls only wait for a frame.
        if (TxArmed.exchange(false)) {
            port_.Write(text);
        }
        log([] { return std::string(kLogWaitRx); });
        if (waitForStreamFrame()) {
            log([] { return std::string(kLogUartSuccess); });
            return 1;
        }
        log([] { return std::string(kLogUartTimeout); });
        return 0;
    }
    if (mode == ProtocolMode::Keston || mode == ProtocolMode::Orvix) {
        if (TxArmed.exchange(false)) {
            // One character per Write and a closing CR; the other modes write the text in one call
            // and add nothing.
            for (char c : text) {
                port_.Write(reinterpret_cast<const uint8_t*>(&c), 1);
            }
            const uint8_t cr = 0x0D;
            port_.Write(&cr, 1);
        }
        if (!waitForStreamFrame()) {
            return 0;
        }
        // Uses up the frame. These modes are not cleared before a command, so a flag left set
        // would let the next call succeed without a new frame.
        reply_.setFlag(kReplyNone);
        return 1;
    }

    log([text] { return std::string(kLogTx) + std::string(text); });
    port_.Write(text);
    // The reply's time-out counts from here, so time spent in inFlight is part of it, not added to
    // it.
    const auto sent = Clock::now();
    if (port_.lost()) {
        return 0;
    }
    // Lets the caller work while the reply is on its way, but not when another sender is queued,
    // since the turn is still held meanwhile.
    if (inFlight != nullptr && *inFlight && waitingSenders_.load(std::memory_order_acquire) == 0) {
        (*inFlight)();
    }
    if (waitReply == 1) {
        armedWait(kBridgeWaitLimit, sent);
        if (reply_.ReplyFlag.load(std::memory_order_acquire) == kReplyComplete) {
            // A completed flag with an empty buffer (a disconnect waking us) waits for the
            // re-armed 1 s timer.
            const auto deadline = Clock::now() + kReplyBodyWait;
            std::unique_lock lock(reply_.mutex);
            // A change of flag ends this wait too, so bodyArrived does not prove that there is
            // text.
            const bool bodyArrived = reply_.changed.wait_until(lock, deadline, [this] {
                return reply_.reply[0] != '\0' ||
                       reply_.ReplyFlag.load(std::memory_order_acquire) != kReplyComplete;
            });
            if (!bodyArrived) {
                reply_.setFlagLocked(kReplyTimedOut);
            } else if (reply != nullptr) {
                *reply = reply_.replyTextLocked();
            }
            // Released so that the log function does not run under the mutex the framers need for
            // setting the flag.
            lock.unlock();
            log([this] { return strFormat(kLogRxFormat, reply_.replyText().c_str()); });
        }
        std::lock_guard lock(reply_.mutex);
        if (reply_.ReplyFlag.load(std::memory_order_acquire) == kReplyTimedOut) {
            // Back to kReplyNone, so that a next command with waitBefore 1 really waits for the
            // late reply instead of returning on the old time-out.
            reply_.setFlagLocked(kReplyNone);
            return 0;
        }
    }
    // Also reached without any wait when waitReply is not 1; the result then says nothing about a
    // reply.
    return 1;
}

} // namespace orvix
