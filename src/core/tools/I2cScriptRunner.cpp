/*
 * Steps through a script table one row at a time: each pass reads the row's command, carries it
 * out and picks the next row. start() puts run() on the script's worker slot; a caller may also
 * run it on its own thread. Register writes are queued as the pending command instead of being
 * sent from here, so a WRITE goes on only once that command has been taken. Each start has its own
 * stop source, and mutex_ guards that source, the observer and every change of running_.
 */
#include "core/tools/I2cScriptRunner.h"
#include "core/base/Interruptible.h"
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"

namespace orvix {

I2cScriptRunner::I2cScriptRunner(I2cScript& script, WorkerTable& workers, ScriptLink link,
                                 ScriptRunObserver observer)
    : script_(script), workers_(workers), link_(std::move(link)), observer_(std::move(observer)) {}

// The worker's lambda captures this, so it has to end before the members go.
I2cScriptRunner::~I2cScriptRunner() {
    close();
}

void I2cScriptRunner::setObserver(ScriptRunObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Callbacks run on a copy with mutex_ released, so one of them may call requestStop() or
// setObserver() without a deadlock.
ScriptRunObserver I2cScriptRunner::observerCopy() const {
    std::lock_guard lock(mutex_);
    return observer_;
}

// The flag changes under mutex_ so that waitIdle() cannot test it, miss the notification and then
// sleep on.
void I2cScriptRunner::setRunning(bool on) {
    {
        std::lock_guard lock(mutex_);
        running_ = on;
    }
    idleCv_.notify_all();
    if (const auto obs = observerCopy(); obs.runningChanged) {
        obs.runningChanged(on);
    }
}

bool I2cScriptRunner::start() {
    if (running_.load()) {
        return false;
    }
    std::stop_source source;
    {
        std::lock_guard lock(mutex_);
        stop_.request_stop(); // a worker still winding down ends now
        stop_ = source;
        // Set here as well as in run(), so that waitIdle() called right after start() already sees
        // the run.
        running_ = true;
    }
    // The lambda's copy of source shares its state with stop_, which is how requestStop() reaches
    // this run.
    workers_.start(kSlotI2cScript, [this, source](std::stop_token slot) mutable {
        // Closing the window stops the slot; "Stop" stops only this run.
        const std::stop_callback forward(slot, [&source] { source.request_stop(); });
        run(source.get_token());
    });
    return true;
}

void I2cScriptRunner::requestStop() {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
}

void I2cScriptRunner::close() {
    requestStop();
    workers_.stop(kSlotI2cScript);
}

bool I2cScriptRunner::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idleCv_.wait_for(lock, limit, [this] { return !running_.load(); });
}

// Waits twice: first until an earlier command has left the pending place, so it is not
// overwritten, then until this one has been taken. Neither wait has a time limit; false means the
// stop cut one short.
bool I2cScriptRunner::sendWrite(std::stop_token& st, const std::string& command) {
    const auto waitEmpty = [&] {
        while (!link_.pendingCommand().empty()) {
            if (!sleepFor(st, kScriptPendingStep)) {
                return false;
            }
        }
        return true;
    };
    if (!waitEmpty()) {
        return false;
    }
    link_.queuePendingCommand(command);
    if (!waitEmpty()) {
        // A stopped script must not write later, when polling runs again.
        if (link_.pendingCommand() == command) {
            // An empty string clears the pending place. The comparison leaves a different command
            // queued in the meantime alone.
            link_.queuePendingCommand({});
        }
        return false;
    }
    return true;
}

bool I2cScriptRunner::run(std::stop_token st) {
    setRunning(true);
    // Whatever ends the run, an exception included, the button reads "Start" again and a
    // waiter is released.
    struct Idle {
        I2cScriptRunner& runner;
        ~Idle() { runner.setRunning(false); }
    } idle{*this};
    // One pair serves the whole run, and each FORs replaces it. With loopStart still -1, a FORe
    // never jumps back.
    int loopStart = -1;
    long loopCounter = -1;
    int row = 0;
    // Begins at the first row marked current, or at row 0 without such a mark. A WRITE or DELAY
    // cut short by a stop keeps its mark, so a later run can take it up again.
    for (int r = 0; r < kScriptRows; ++r) {
        if (script_.cell(r, kScriptStep) == kStepCurrent) {
            row = r;
            break;
        }
    }
    bool ended = false;
    while (!st.stop_requested()) {
        const std::string cmd = script_.cell(row, kScriptCmd);
        int next = row + 1;
        bool waited = false;
        if (!cmd.empty()) {
            script_.setCell(row, kScriptStep, kStepCurrent);
            // The Jump cell counts rows from 1: "3" gives next = 2. A number outside
            // 1..kScriptRows leaves next at the following row.
            const auto jumpTo = [&](int r) {
                const long j = scriptDecimal(script_.cell(r, kScriptJump));
                if (j >= 1 && j <= kScriptRows) {
                    next = static_cast<int>(j) - 1;
                }
            };
            if (cmd == "WRITE") {
                // Four hexadecimal digits per field, as the command has them.
                const uint32_t sla = scriptHex(script_.cell(row, kScriptSla)) & 0xFFFF;
                const uint32_t mra = scriptHex(script_.cell(row, kScriptMra)) & 0xFFFF;
                const uint32_t data = scriptHex(script_.cell(row, kScriptData)) & 0xFFFF;
                waited = true;
                if (!sendWrite(st, cmdRegisterWrite10(sla, mra, data))) {
                    break;
                }
            } else if (cmd == "DELAY") {
                const long ms = scriptDecimal(script_.cell(row, kScriptDelay));
                waited = ms > 0;
                if (ms > 0 && !sleepFor(st, std::chrono::milliseconds(ms))) {
                    break;
                }
            } else if (cmd == "FORs") {
                loopStart = row;
                loopCounter = scriptDecimal(script_.cell(row, kScriptLoop));
            } else if (cmd == "FORe") {
                // Counts down at the end of the body: with 3 from FORs the counter goes 2, 1, 0
                // and the body runs three times. The jump goes to the row after FORs, because
                // running FORs again would reload the counter.
                --loopCounter;
                script_.setCell(row, kScriptLoop, strFormat("%ld", loopCounter));
                if (loopCounter > 0 && loopStart >= 0) {
                    script_.setCell(row, kScriptStep, kStepDone);
                    next = loopStart + 1;
                }
            } else if (cmd == "JUMP") {
                script_.setCell(row, kScriptStep, kStepDone);
                jumpTo(row);
            } else if (cmd == "IF") {
                script_.setCell(row, kScriptStep, kStepDone);
                const uint32_t want = scriptHex(script_.cell(row, kScriptData));
                const uint8_t live = link_.liveByte ? link_.liveByte() : 0;
                // The live byte is shown in decimal, while the Data cell it is compared with is
                // hexadecimal: 0x1F appears as 31.
                script_.setCell(row, kScriptLoop, strFormat("%d", live));
                if (live == want) {
                    jumpTo(row);
                }
            } else if (cmd == "END") {
                if (const auto obs = observerCopy(); obs.stepDone) {
                    obs.stepDone(row);
                }
                ended = true;
                break;
            }
            // An unknown command also ends up here, marked done without any effect.
            script_.setCell(row, kScriptStep, kStepDone);
            if (const auto obs = observerCopy(); obs.stepDone) {
                obs.stepDone(row);
            }
        }
        if (!waited && !sleepFor(st, kScriptIdleStep)) {
            break;
        }
        // The row after the last one is row 0, so a script that never reaches END repeats until it
        // is stopped.
        row = next % kScriptRows;
    }
    return ended;
}

} // namespace orvix
