/*
 * Builds the shared core from stored settings and turns front-end calls into requests to the
 * connection, which does the slow work on its own thread. The constructor loads the model, copies
 * it into the values workers read, then installs the debug and failure callbacks. After that,
 * tick() refreshes the status line and passes on pending connection changes, until shutdown() ends
 * the run.
 */
#include "core/app/AppCore.h"
#include "core/base/WorkerGuard.h"

#include <chrono>
#include <thread>

namespace orvix {

AppCore::AppCore(UiSink& s, std::filesystem::path settingsFile)
    : sink(s), store(settingsFile.empty() ? SettingsStore::DefaultPath() : settingsFile), link(s),
      poll(link, settings, controls, recorder, workers, linkConnected),
      connection(link, settings, controls, workers, poll, recorder, s, linkConnected) {
    model = LoadSettings(store);
    if (!model.loadNotice.empty()) {
        sink.messageBar(model.loadNotice);
    }
    applySettings(model);
    // The debug setting is read again for each line, so switching it takes effect without
    // reinstalling the callbacks.
    link.setDebugLog(
        [this](const std::string& line) {
            const std::string row =
                debugList.AddDebugLine(line, settings.debugLogEnabled(), std::time(nullptr));
            if (!row.empty()) {
                sink.debugLine(row);
            }
        },
        [this] { return settings.debugLogEnabled(); });
    for (auto& f : poll.idle) {
        f = true;
    }
    workers.setFailureHandler([this](int slot, const std::string& what) {
        reportWorkerFailure(sink, std::string(workerSlotName(slot)) + " failed: " + what);
    });
}

// Workers must stop while every member still exists: debugList is destroyed before connection and
// link, yet the debug callback writes to it.
AppCore::~AppCore() {
    shutdown();
}

void AppCore::applySettings(const SettingsModel& m) {
    settings.slaveAddress = m.slaveAddress;
    settings.i2cReadByteCount = static_cast<uint32_t>(m.i2cReadByteCount);
    settings.debugMessage = m.debugMessage;
    settings.i2cDelay0 = m.i2cDelay0;
    settings.i2cDelay0Applied = m.i2cDelay0Applied;
    settings.chipModelIndex = m.chipModelIndex;
    settings.accessLevel = m.accessLevel;
    link.setProtocolMode(static_cast<ProtocolMode>(m.protocolMode));
}

std::string AppCore::tick(std::time_t now, bool* blink) {
    const bool reading =
        link.port().isOpen() && connection.linkConnected() && controls.readEnabled.load();
    const bool repaint = tickState.advance(reading);
    if (blink) {
        *blink = repaint;
    }
    lastTimeText_ = statusTimeText(now);
    // Kept with the time so that statusLine() between ticks repeats the same figures without
    // taking the count again.
    lastTxCount_ = poll.takeTxCount();
    const std::string line = statusLine();
    // A toggle on a lost link already starts its disconnect, so serveLinkLost() is left to ticks
    // without a toggle.
    if (connectToggleRequest.exchange(false)) {
        connection.requestToggle();
    } else {
        connection.serveLinkLost();
    }
    return line;
}

bool AppCore::toggleConnection() {
    // A stale request would make the next tick toggle again, for example cancelling the connect
    // just started here.
    connectToggleRequest = false;
    return connection.requestToggle();
}

bool AppCore::endConnectionForTool() {
    connectToggleRequest = false;
    return connection.requestDisconnect();
}

std::string AppCore::statusLine() const {
    return statusLineText(lastTimeText_, tickState.seconds, lastTxCount_,
                          connection.statusMessage());
}

bool AppCore::startRecording(const std::filesystem::path& folder, std::string* error) {
    if (!recorder.start(folder, std::time(nullptr), error)) {
        return false;
    }
    connection.setStatusMessage(std::string(kSavingPrefix) + recorder.path());
    return true;
}

void AppCore::stopRecording() {
    if (!recorder.recording()) {
        return;
    }
    connection.setStatusMessage(std::string(kSavedPrefix) + recorder.path());
    // No pause for a reply still being written: the recorder takes whole lines under its lock,
    // so the file ends with the last complete one either way.
    recorder.stop();
}

void AppCore::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    connection.shutdown();
}

} // namespace orvix
