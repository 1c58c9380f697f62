/*
 * Writes the configuration into the running target and erases it there. Both flows hand commands
 * over through the link's single pending command: they queue one, wait until it is empty, then try
 * to withdraw it to learn whether it really went out. configWritePlan turns the values into
 * register writes that runConfigWrite sends one by one. runConfigErase uses the same exchange when
 * the port is already open, and otherwise opens and powers the port itself, sends directly and
 * closes it again. Waits end early on a stop request, and progress reaches the caller through the
 * observer.
 */
#include "core/gen/ConfigTarget.h"

#include "core/link/BridgeCommands.h"
#include "core/link/ChipModels.h"
#include "core/live/PollCommand.h"
#include "core/util/Format.h"

#include <condition_variable>
#include <mutex>

namespace orvix::gen {

namespace {

constexpr int kEraseTimeoutMs = 500;

// Sleeps `d` unless asked to stop first; false when stopped.
bool pause(const std::stop_token& stop, std::chrono::milliseconds d) {
    // A zero or negative time does not sleep but still reports a stop.
    if (d.count() <= 0) {
        return !stop.stop_requested();
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so a spurious wake-up cannot end the wait; only the time
    // limit or the stop token does.
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

enum class Wait { Done, Stopped, TimedOut };

// Checks the pending command every `step` until it is empty.
Wait waitPendingEmpty(const ConfigTargetLink& link, const std::stop_token& stop,
                      std::chrono::milliseconds step, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!link.pendingCommand().empty()) {
        if (!pause(stop, step)) {
            return Wait::Stopped;
        }
        // A limit of zero or less means no deadline. The command is looked at once more after the
        // deadline, because it may have been taken during the last pause.
        if (limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            return link.pendingCommand().empty() ? Wait::Done : Wait::TimedOut;
        }
    }
    return Wait::Done;
}

void say(const ConfigFlowObserver& o, const std::string& text) {
    if (o.status) {
        o.status(text);
    }
}

} // namespace

std::vector<RegisterWrite> configWritePlan(const ConfigValues& values) {
    std::vector<RegisterWrite> plan;
    auto add = [&](int item, int step) {
        const ConfigItem& it = kConfigItems[static_cast<std::size_t>(item)];
        const uint32_t v = values[static_cast<std::size_t>(item)];
        // High byte first, both with the same progress step: CH0_MAX at 300 (0x012C) gives 0x01 to
        // register 0x68 and 0x2C to 0x69.
        if (it.size == 2) {
            plan.push_back({it.ram, static_cast<uint8_t>(v >> 8), step});
            plan.push_back({static_cast<uint8_t>(it.ram + 1), static_cast<uint8_t>(v), step});
        } else {
            plan.push_back({it.ram, static_cast<uint8_t>(v), step});
        }
    };
    // The magic code is found by its register and held back, so it is written after every other
    // item and carries the final progress step.
    int magic = -1;
    for (int i = 0; i < kConfigItemCount; ++i) {
        if (kConfigItems[static_cast<std::size_t>(i)].ram == kMagicCodeRegister) {
            magic = i;
            continue;
        }
        add(i, i);
    }
    if (magic >= 0) {
        add(magic, kWriteProgressEnd);
    }
    return plan;
}

std::string configWriteCommand(uint32_t slaveAddress, uint8_t reg, uint8_t value) {
    return cmdRegisterWrite10(slaveAddress, reg, value);
}

std::string configWriteStatus(uint32_t slaveAddress, uint8_t reg, uint8_t value) {
    return strFormat("SLA : 0x%02X, 0x%02X, 0x%02X", slaveAddress, reg, value);
}

bool PollLoopTargetLink::sendCommand(std::string_view command, int timeoutMs) {
    return link_.SendCommand(command, 1, 1, timeoutMs) == 1;
}

// Withdraws through the queued_ entry only while it holds this very command; otherwise the base
// class deals with the text.
bool PollLoopTargetLink::withdrawPendingCommand(const std::string& command) {
    if (!queued_ || queued_->command != command) {
        return ConfigTargetLink::withdrawPendingCommand(command);
    }
    return poll_.WithdrawPendingCommand(queued_);
}

// Keeps at most one of its writes pending at a time, which preserves the plan's order. The first
// write that does not go out ends the run, and writesSent tells how many went before it.
ConfigWriteOutcome runConfigWrite(ConfigTargetLink& link, const std::vector<RegisterWrite>& plan,
                                  uint32_t slaveAddress, const ConfigFlowObserver& observer,
                                  std::stop_token stop, const ConfigFlowTiming& timing) {
    ConfigWriteOutcome r;
    if (observer.range) {
        observer.range(0, kWriteProgressEnd);
    }
    if (!pause(stop, timing.startDelay)) {
        r.stopped = true;
        return r;
    }
    for (const RegisterWrite& w : plan) {
        Wait wait = waitPendingEmpty(link, stop, timing.pendingStep, timing.pendingLimit);
        bool sent = false;
        if (wait == Wait::Done) {
            const std::string command = configWriteCommand(slaveAddress, w.reg, w.value);
            link.queuePendingCommand(command);
            say(observer, configWriteStatus(slaveAddress, w.reg, w.value));
            if (observer.progress) {
                observer.progress(w.step);
            }
            wait = waitPendingEmpty(link, stop, timing.pendingStep, timing.pendingLimit);
            // An empty pending command may also mean that the connection withdrew it.
            sent = !link.withdrawPendingCommand(command);
        }
        // Counted before the stop is handled, so a write that went out just as the user stopped is
        // still included.
        if (sent) {
            ++r.writesSent;
        }
        if (wait == Wait::Stopped) {
            r.stopped = true;
            return r;
        }
        // Reached when the earlier command never cleared, so this one was not queued, or when this
        // one was withdrawn unsent. A wait that timed out is no error if the command turns out to
        // have gone.
        if (!sent) {
            r.error = "the register write was not sent: is the link polling?";
            return r;
        }
    }
    r.ok = true;
    return r;
}

EraseSettings eraseSettingsFor(const RuntimeSettings& settings, const LiveControls& controls,
                               ProtocolMode mode) {
    // The settings are read once here, so the erase works with fixed values even if they change
    // while it runs.
    const uint32_t slave = settings.slaveAddress.load();
    return {
        slave, chipModelAt(settings.chipModelIndex.load()).deviceCode,
        BuildPollCommand(controls.readText(), mode, slave, settings.i2cReadByteCount.load()).poll};
}

// Takes one of two routes. With the port closed, it opens and powers the device, tests a read and
// sends the erase directly; with the port open, it only queues the erase and leaves port and power
// alone.
ConfigEraseOutcome runConfigErase(ConfigTargetLink& link, IspPort& port,
                                  const EraseSettings& settings, const ConfigFlowObserver& observer,
                                  std::stop_token stop, const ConfigFlowTiming& timing) {
    ConfigEraseOutcome r;
    const StatusFn status = [&observer](const std::string& s) { say(observer, s); };
    if (!link.portOpen()) {
        const bool open = port.OpenBridgePort();
        say(observer, kErasePortOpenPass);
        if (open && port.SelectDevice(status, kEraseSupplyCode, settings.deviceCode)) {
            r.openedPort = true;
            r.vdd = true;
            say(observer, kEraseVddPass);
            if (!pause(stop, timing.settle)) {
                r.stopped = true;
            } else {
                // The read test is only reported: a failure does not keep the erase from being
                // sent.
                r.readTest = link.sendCommand(settings.pollCommand, kEraseTimeoutMs);
                say(observer, r.readTest ? kEraseReadPass : kEraseReadFail);
                r.stopped = !pause(stop, timing.settle);
            }
        } else {
            say(observer, kEraseVddFail);
            // A port this run opened but could not use is not left open behind the window.
            if (open) {
                port.Close();
            }
        }
    }
    // stopped can be set by now only after this run opened the port, so switching off and closing
    // does not touch a port that was open before.
    if (r.stopped) {
        port.PowerOff(false);
        port.Close();
        return r;
    }
    const std::string erase =
        configWriteCommand(settings.slaveAddress, kEraseRegister, kEraseValue);
    link.queuePendingCommand(erase);
    if (r.openedPort) {
        say(observer, kEraseSendCommand);
        r.sent = link.sendCommand(erase, kEraseTimeoutMs);
        // Replaces the queued erase with an empty command whatever the direct send returned, so it
        // is not left pending after the port closes.
        link.queuePendingCommand({});
        // The result is ignored on purpose of order: a stop only shortens this wait, and power-off
        // and closing follow either way.
        pause(stop, timing.settle);
        port.PowerOff(false);
        port.Close();
        return r;
    }
    // Waits at most eraseChecks times eraseCheckStep for the erase to be taken.
    for (int i = 0; i < timing.eraseChecks && !link.pendingCommand().empty(); ++i) {
        if (!pause(stop, timing.eraseCheckStep)) {
            r.stopped = true;
            break;
        }
    }
    // Also done after a stop, so that an erase not yet taken does not stay queued. If there was
    // nothing left to withdraw, it was sent.
    r.sent = !link.withdrawPendingCommand(erase);
    return r;
}

} // namespace orvix::gen
