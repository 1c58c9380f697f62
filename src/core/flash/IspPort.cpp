#include "core/flash/IspPort.h"
#include "core/link/BridgeCommands.h"
#include "core/link/ChipModels.h"
#include "core/util/Format.h"

#include <chrono>
#include <thread>

namespace orvix {

namespace {
// The same texts the connection shows.
constexpr const char* kSetDeviceText = "Set Device..";
constexpr const char* kSupplyOnText = "Vorlan7100 ON";
constexpr const char* kSetDeviceErrorFormat = "set device error! 0x%2x";
constexpr const char* kSetVddError = "set VDD error! ";
constexpr const char* kSupplyAckPrefix = "+$O";
} // namespace

LinkIspPort::LinkIspPort(BridgeLink& link, std::string portPath, std::string deviceName)
    : link_(link), portPath_(std::move(portPath)), deviceName_(std::move(deviceName)) {}

void LinkIspPort::setPort(std::string portPath, std::string deviceName) {
    portPath_ = std::move(portPath);
    deviceName_ = std::move(deviceName);
}

bool LinkIspPort::OpenBridgePort() {
    if (link_.port().isOpen()) {
        return true;
    }
    return link_.port().Open(portPath_, baudForDevice(deviceName_));
}

void LinkIspPort::PowerOff(bool waitReply) {
    const ProtocolMode mode = link_.protocolMode();
    if (mode == ProtocolMode::Keston || mode == ProtocolMode::Orvix || !link_.port().isOpen()) {
        return;
    }
    const std::string off = cmdSetStatus(kModeOff);
    if (waitReply) {
        link_.SendCommand(off, 0, 1, 2000);
        return;
    }
    link_.SendCommand(off, 0, 0, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (link_.replyText().rfind(kSupplyAckPrefix, 0) != 0) {
        link_.SendCommand(off, 0, 0, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

bool LinkIspPort::SelectDevice(const StatusFn& status, uint32_t supplyCode, uint32_t deviceCode) {
    PowerOff(true);
    // A closed or vanished port "succeeds" in SendCommand without sending: not here.
    const auto sent = [this](const std::string& cmd) {
        return link_.SendCommand(cmd, 0, 1, 2000) == 1 && link_.portUsable();
    };
    if (status) {
        status(kSetDeviceText);
    }
    if (!sent(cmdSelectDevice(deviceCode))) {
        link_.sink().messageBox(strFormat(kSetDeviceErrorFormat, deviceCode), MessageButtons::Ok);
        return false;
    }
    if (status) {
        status(kSupplyOnText);
    }
    if (!sent(cmdSetStatus(supplyCode))) {
        link_.sink().messageBox(kSetVddError, MessageButtons::Ok);
        return false;
    }
    return true;
}

void LinkIspPort::Close() {
    link_.port().Close();
}

} // namespace orvix
