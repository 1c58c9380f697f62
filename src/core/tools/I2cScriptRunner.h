#pragma once
// The I2C script interpreter: runs the table's steps on the worker slot for scripts, hands its
// register writes to the poll loop as the pending command and reads the live byte for "IF".
// A stop ends it at once, also inside a DELAY or while its write waits for the poll loop.
#include "core/base/WorkerTable.h"
#include "core/tools/I2cScript.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

namespace orvix {

inline constexpr const char* kScriptStartCaption = "Start";
inline constexpr const char* kScriptStopCaption = "Stop";
// Steps of the waits for the pending command.
inline constexpr std::chrono::milliseconds kScriptPendingStep{10};
// A step that neither waits nor sends still costs this much, so a script that only jumps or
// an empty table does not spin a core.
inline constexpr std::chrono::milliseconds kScriptIdleStep{1};

// What the interpreter uses of the live connection.
struct ScriptLink {
    std::function<std::string()> pendingCommand;
    std::function<void(std::string)> queuePendingCommand;
    std::function<uint8_t()> liveByte; // first byte of the latest decoded block
};

struct ScriptRunObserver {
    std::function<void(bool running)> runningChanged; // button "Stop" / "Start"
    std::function<void(int row)> stepDone;            // a row ran (its cells are final)
};

class I2cScriptRunner {
public:
    I2cScriptRunner(I2cScript& script, WorkerTable& workers, ScriptLink link,
                    ScriptRunObserver observer = {});
    // Stops and joins the worker.
    ~I2cScriptRunner();
    I2cScriptRunner(const I2cScriptRunner&) = delete;
    I2cScriptRunner& operator=(const I2cScriptRunner&) = delete;

    void setObserver(ScriptRunObserver observer);

    // "Start": false while a run is going on.
    bool start();
    // "Stop": the run ends at once; never blocks.
    void requestStop();
    // Closing the window: stop and join the worker.
    void close();
    bool running() const { return running_.load(); }
    // Until no run is going on; false when `limit` passed first.
    bool waitIdle(std::chrono::milliseconds limit);

    // The worker body, for callers that run it on their own thread. Returns true when the run
    // ended at "END".
    bool run(std::stop_token st);

private:
    bool sendWrite(std::stop_token& st, const std::string& command);
    void setRunning(bool on);
    ScriptRunObserver observerCopy() const;

    I2cScript& script_;
    WorkerTable& workers_;
    ScriptLink link_;
    mutable std::mutex mutex_;
    ScriptRunObserver observer_;
    std::stop_source stop_; // this run's stop, apart from the slot's so "Stop" need not join
    std::condition_variable idleCv_;
    std::atomic<bool> running_{false};
};

} // namespace orvix
