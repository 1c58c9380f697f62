#pragma once
// The device connection: connect and disconnect, supply and chip selection, and the state
// front ends show (button caption, status message, link connected).
#include "core/base/RuntimeSettings.h"
#include "core/base/UiSink.h"
#include "core/base/WorkerTable.h"
#include "core/link/BridgeLink.h"
#include "core/link/SelectDevice.h"
#include "core/live/LiveControls.h"
#include "core/live/PollLoop.h"
#include "core/live/Recorder.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvix {

inline constexpr const char* kCaptionConnect = "&Connect";
inline constexpr const char* kCaptionConnecting = "Connecting";
inline constexpr const char* kCaptionDisconnect = "&Disconnect";
inline constexpr const char* kStatusConnected = "device 연결 성공";
inline constexpr const char* kStatusConnectFailed = "device 연결 실패";
inline constexpr const char* kWaitingCountFormat = "%s  [Waiting Count : %d]";
inline constexpr const char* kLinkLostFormat = "Link lost: %s";
inline constexpr int kConnectProbes = 30;

enum class ConnectionCaption { Connect, Connecting, Disconnect };
// The change the connection's worker is making, if any.
enum class ConnectionChange { None, Connecting, Disconnecting };

inline const char* captionText(ConnectionCaption c) {
    switch (c) {
    case ConnectionCaption::Connecting:
        return kCaptionConnecting;
    case ConnectionCaption::Disconnect:
        return kCaptionDisconnect;
    default:
        return kCaptionConnect;
    }
}

// What a front end hears from the connection; called on the connection's worker thread.
struct ConnectionObserver {
    std::function<void(ConnectionCaption)> captionChanged;
    std::function<void(bool enabled)> portControlsEnabled; // port and device combos
    std::function<void(bool visible)> openButtonVisible;   // graph panel "Open"
    std::function<void()> stopReplay;                      // close a replay in progress
    std::function<void()> recordBoxCleared;                // uncheck "Re&cord"
    std::function<void(bool connected)> connectFinished;   // connect worker's result
    std::function<void(ConnectionChange)> changeRunning;   // a change began or ended (None)
};

// Connect and disconnect run on one worker of the connection, one after the other, so a front
// end only asks and returns; what happens is reported through the observer. A disconnect asked
// for while a connect runs stops the connect between two commands and then runs in full.
class Connection {
public:
    // linkConnected is shared with the poll loop, which reads it every cycle.
    Connection(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
               WorkerTable& workers, PollLoop& poll, Recorder& recorder, UiSink& sink,
               std::atomic<bool>& linkConnected);
    ~Connection();

    void setObserver(ConnectionObserver observer);

    // Waits for a connect or disconnect under way first (a tool worker that has just ended the
    // connection); not for the UI thread.
    bool OpenBridgePort();
    void PowerOff(bool waitReply);
    // status: where "Set Device.." and "Vorlan7100 ON" appear (the message bar), or none.
    bool SelectDevice(bool showStatus, uint32_t supplyCode, uint32_t deviceCode);

    // Asks for a connect when the port is closed, else for a disconnect, and returns at once.
    // While a connect runs this asks for the disconnect that ends it. Refused (false) while a
    // disconnect runs or after shutdown. Clears a pending link-lost request: the user decided.
    bool requestToggle();
    // Asks for a disconnect when a connection, a connect or an open port exists; false if none.
    bool requestDisconnect();
    // requestToggle, then waits until the change is done (command line, tests).
    void ToggleConnection();
    PendingTicket QueuePendingCommand(std::string command) {
        return poll_.QueuePendingCommand(std::move(command));
    }

    // Blocks until no change runs.
    void waitIdle();
    ConnectionChange change() const;
    // Shutdown: stop everything, power off and close. Blocks; call it off the UI thread.
    void shutdown();

    bool linkConnected() const { return linkConnected_.load(); }
    bool stopFlag() const { return stopFlag_.load(); }
    ConnectionCaption caption() const { return caption_.load(); }
    std::string statusMessage() const;
    void setStatusMessage(const std::string& text);

    // The device of the current port vanished; the tick (or the CLI) ends the connection.
    bool linkLostPending() const { return lostPending_.load(); }
    void clearLinkLost() { lostPending_ = false; }
    // The tick's part: disconnects when the lost device still belongs to the port as it is now
    // (not after the user or a tool closed or reopened it). True when a disconnect was asked for.
    // While a flash job holds the link the request is kept for a later tick.
    bool serveLinkLost();

private:
    enum class Job { None, Connect, Disconnect };

    void changeLoop(std::stop_token st);
    void runConnect(std::stop_token st, const WorkerTable::Generations& seen);
    void runDisconnect(const WorkerTable::Generations& seen);
    void stopWorkers(const WorkerTable::Generations& seen);
    bool startDisconnectLocked();
    void reportChange(ConnectionChange c);
    void setCaption(ConnectionCaption c);
    void enablePortControls(bool on);
    bool probe(std::stop_token st);
    void onLinkLost();
    bool portHeld();
    ConnectionObserver observer() const;

    BridgeLink& link_;
    RuntimeSettings& settings_;
    LiveControls& controls_;
    WorkerTable& workers_;
    PollLoop& poll_;
    Recorder& recorder_;
    UiSink& sink_;

    mutable std::mutex mutex_;
    ConnectionObserver observer_;
    std::string status_;
    std::atomic<bool>& linkConnected_;
    std::atomic<bool> stopFlag_{false};
    std::atomic<ConnectionCaption> caption_{ConnectionCaption::Connect};
    std::atomic<bool> lostPending_{false};
    std::atomic<uint64_t> lostSession_{0};

    // The change worker and what it is asked to do.
    mutable std::mutex changeMutex_;
    std::condition_variable_any changeCv_;
    Job job_ = Job::None;
    ConnectionChange change_ = ConnectionChange::None;
    bool disconnectQueued_ = false;
    // The worker slots as they were when the change (and a disconnect queued behind a connect)
    // was asked for.
    WorkerTable::Generations jobSeen_{};
    WorkerTable::Generations disconnectSeen_{};
    bool shutDown_ = false;
    std::stop_source connectStop_;
    std::jthread changeThread_;
};

} // namespace orvix
