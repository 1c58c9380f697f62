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

// What a front end hears from the connection; called on the thread that made the change.
struct ConnectionObserver {
    std::function<void(ConnectionCaption)> captionChanged;
    std::function<void(bool enabled)> portControlsEnabled; // port and device combos
    std::function<void(bool visible)> openButtonVisible;   // graph panel "Open"
    std::function<void()> stopReplay;                      // close a replay in progress
    std::function<void()> recordBoxCleared;                // uncheck "Re&cord"
    std::function<void(bool connected)> connectFinished;   // connect worker's result
};

class Connection {
public:
    // linkConnected is shared with the poll loop, which reads it every cycle.
    Connection(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
               WorkerTable& workers, PollLoop& poll, Recorder& recorder, UiSink& sink,
               std::atomic<bool>& linkConnected);
    ~Connection();

    void setObserver(ConnectionObserver observer);

    bool OpenBridgePort();
    void PowerOff(bool waitReply);
    // status: where "Set Device.." and "Vorlan7100 ON" appear (the message bar), or none.
    bool SelectDevice(bool showStatus, uint32_t supplyCode, uint32_t deviceCode);
    // Connects when the port is closed (the connect worker runs on its own thread), else
    // disconnects. Both join workers on the calling thread: a front end must not leave a worker
    // blocked on a question to that same thread (answer open message boxes first).
    void ToggleConnection();
    void QueuePendingCommand(std::string command) { poll_.QueuePendingCommand(std::move(command)); }

    // Blocks until a connect worker started by ToggleConnection has finished.
    void waitConnectFinished();
    // Shutdown: stop everything, power off and close.
    void shutdown();

    bool linkConnected() const { return linkConnected_.load(); }
    bool stopFlag() const { return stopFlag_.load(); }
    ConnectionCaption caption() const { return caption_.load(); }
    std::string statusMessage() const;
    void setStatusMessage(const std::string& text);

    // Set when the device vanished; the tick (or the CLI) answers with ToggleConnection.
    std::atomic<bool> toggleRequested{false};

private:
    void connectWorker(std::stop_token st);
    void disconnect();
    void setCaption(ConnectionCaption c);
    void enablePortControls(bool on);
    bool probe(std::stop_token& st);
    void onLinkLost();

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
    std::jthread connectThread_;
};

} // namespace orvix
