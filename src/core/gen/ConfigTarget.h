#pragma once
// The configuration generator's two operations on the running target: writing every item into
// its RAM registers through the poll loop's pending command, and the configuration erase.
#include "core/base/RuntimeSettings.h"
#include "core/flash/IspPort.h"
#include "core/gen/ConfigItems.h"
#include "core/link/BridgeLink.h"
#include "core/live/LiveControls.h"
#include "core/live/PollLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::gen {

inline constexpr const char* kErasePortOpenPass = "Port open : Pass";
inline constexpr const char* kEraseVddPass = "VDD : Pass";
inline constexpr const char* kEraseVddFail = "VDD : Fail";
inline constexpr const char* kEraseReadPass = "I2C Read Test : Pass";
inline constexpr const char* kEraseReadFail = "I2C Read Test : Fail";
inline constexpr const char* kEraseSendCommand = "Send Command";
inline constexpr uint8_t kEraseRegister = 0x35;
inline constexpr uint8_t kEraseValue = 0x81;
// The supply the erase selects the chip in when it opens the port itself.
inline constexpr uint32_t kEraseSupplyCode = 7;
// Progress range of the write: one step per item.
inline constexpr int kWriteProgressEnd = kConfigItemCount;

struct RegisterWrite {
    uint8_t reg;
    uint8_t value;
    int step; // progress position: the item's index, 33 for the magic code
};

// Items in table order, MAGIC_CODE held back to the end so the target takes the configuration
// only once the rest is in. Two-byte items give (register, high) then (register + 1, low).
std::vector<RegisterWrite> configWritePlan(const ConfigValues& values);

// "$ZQ10wbit,%4.4x,%4.4x,%4.4x,0000,0000#OK" with slave, register and byte.
std::string configWriteCommand(uint32_t slaveAddress, uint8_t reg, uint8_t value);
// "SLA : 0x%02X, 0x%02X, 0x%02X".
std::string configWriteStatus(uint32_t slaveAddress, uint8_t reg, uint8_t value);

// What the flows need of the connection.
class ConfigTargetLink {
public:
    virtual ~ConfigTargetLink() = default;
    virtual std::string pendingCommand() const = 0;
    virtual void queuePendingCommand(std::string command) = 0;
    virtual bool portOpen() const = 0;
    // SendCommand with wait-before and wait-for-reply on; true on a reply.
    virtual bool sendCommand(std::string_view command, int timeoutMs) = 0;
    // Takes `command` back if the poll loop has not sent it; true when it will never be sent.
    // A write nobody sent within its wait must not reach a chip later.
    virtual bool withdrawPendingCommand(const std::string& command) {
        if (pendingCommand() != command) {
            return false;
        }
        queuePendingCommand({});
        return true;
    }
};

// Over the application's link and poll loop.
class PollLoopTargetLink : public ConfigTargetLink {
public:
    PollLoopTargetLink(BridgeLink& link, PollLoop& poll) : link_(link), poll_(poll) {}
    std::string pendingCommand() const override { return poll_.pendingCommand(); }
    void queuePendingCommand(std::string command) override {
        queued_ = poll_.QueuePendingCommand(std::move(command));
    }
    // Knows from its ticket whether the poll loop sent the command, also when the connection
    // withdrew it meanwhile.
    bool withdrawPendingCommand(const std::string& command) override;
    bool portOpen() const override { return link_.portUsable(); }
    bool sendCommand(std::string_view command, int timeoutMs) override;

private:
    BridgeLink& link_;
    PollLoop& poll_;
    PendingTicket queued_;
};

struct ConfigFlowObserver {
    std::function<void(const std::string&)> status; // the wait popup's text
    std::function<void(int low, int high)> range;
    std::function<void(int position)> progress;
};

struct ConfigFlowTiming {
    std::chrono::milliseconds startDelay{500}; // before the first write
    std::chrono::milliseconds pendingStep{10}; // checks of the pending command
    std::chrono::milliseconds settle{500};     // pauses of the erase
    std::chrono::milliseconds eraseCheckStep{100};
    int eraseChecks = 30;
    // How long a write waits for the poll loop to take a pending command before giving up;
    // zero waits for ever (until stopped).
    std::chrono::milliseconds pendingLimit{0};
};

struct ConfigWriteOutcome {
    bool ok = false;
    bool stopped = false;
    int writesSent = 0;
    std::string error;
};

// "Write(I2C)" on the worker: each write waits for the pending command to be empty, queues its
// command and waits for the poll loop to have sent it; a write not sent within the wait is
// withdrawn and ends the flow.
ConfigWriteOutcome runConfigWrite(ConfigTargetLink& link, const std::vector<RegisterWrite>& plan,
                                  uint32_t slaveAddress, const ConfigFlowObserver& observer = {},
                                  std::stop_token stop = {}, const ConfigFlowTiming& timing = {});

struct EraseSettings {
    uint32_t slaveAddress = 0xC8;
    uint32_t deviceCode = 0;
    std::string pollCommand; // the live read, for the read test after opening the port
};

// From the connection's settings: the slave address, the configured chip's device code and the
// live read the setting bar's read text gives.
EraseSettings eraseSettingsFor(const RuntimeSettings& settings, const LiveControls& controls,
                               ProtocolMode mode);

struct ConfigEraseOutcome {
    bool openedPort = false; // this run opened (and closed) the port
    bool vdd = false;
    bool readTest = false;
    bool sent = false; // the pending command was sent (by this run or the poll loop)
    bool stopped = false;
};

// "Config Erase" on the worker. With the port closed it opens it, selects the chip, tests a
// read, sends the erase itself, powers off and closes; otherwise the poll loop sends it. A command
// the poll loop did not send within the wait is withdrawn: it never erases a chip later.
ConfigEraseOutcome runConfigErase(ConfigTargetLink& link, IspPort& port,
                                  const EraseSettings& settings,
                                  const ConfigFlowObserver& observer = {},
                                  std::stop_token stop = {}, const ConfigFlowTiming& timing = {});

} // namespace orvix::gen
