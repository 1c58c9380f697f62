#pragma once
// The application object: everything a front end drives, owned for the whole run — settings,
// the link, the connection, the poll loop, recording, the worker slots and the tick.
#include "core/app/Connection.h"
#include "core/app/DebugList.h"
#include "core/app/StatusLine.h"
#include "core/base/RuntimeSettings.h"
#include "core/base/UiSink.h"
#include "core/base/WorkerTable.h"
#include "core/link/BridgeLink.h"
#include "core/live/LiveControls.h"
#include "core/live/PollLoop.h"
#include "core/live/Recorder.h"
#include "core/settings/SettingsModel.h"
#include "core/settings/SettingsStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orvix {

class AppCore {
public:
    // Loads the settings from `settingsFile` (SettingsStore::DefaultPath() by default).
    explicit AppCore(UiSink& sink, std::filesystem::path settingsFile = {});
    ~AppCore();

    // Copies a loaded settings model into the values the workers read.
    void applySettings(const SettingsModel& model);

    // Timer 0: call once a second on the UI thread. Returns the status line text; `blink` is set
    // when the blinking captions need a repaint. Serves a pending connect-toggle request and a
    // lost link by asking the connection's worker; it never waits for the change.
    std::string tick(std::time_t now, bool* blink = nullptr);
    std::string statusLine() const;

    // Recording start/stop as the Record box does it.
    bool startRecording(const std::filesystem::path& folder, std::string* error);
    void stopRecording();

    // The user's Connect / Disconnect (button, Enter): asks for the change and returns at once;
    // false when refused because a change runs. Drops toggles a tool or a lost link asked for.
    bool toggleConnection();
    // A flash tool that takes the port over: ends a connection, a connect under way or a port
    // left open (never connects), and drops a reconnect the tick was asked for. Returns at once;
    // the tool's worker opens the port once the disconnect is done.
    bool endConnectionForTool();

    // Orderly shutdown: stop every worker, power off and close. Safe to call twice.
    void shutdown();

    UiSink& sink;
    SettingsStore store;
    SettingsModel model;
    RuntimeSettings settings;
    LiveControls controls;
    BridgeLink link;
    Recorder recorder;
    WorkerTable workers;
    std::atomic<bool> linkConnected{false};
    PollLoop poll;
    Connection connection;
    DebugList debugList;
    TickState tickState;
    // Set by a tool worker to have the next tick toggle the connection.
    std::atomic<bool> connectToggleRequest{false};

private:
    std::string lastTimeText_;
    int lastTxCount_ = 0;
    bool shutDown_ = false;
};

} // namespace orvix
