#include "core/flash/IspPort.h"
#include "core/link/BridgeCommands.h"
#include "core/link/ChipModels.h"
#include "core/link/Connection.h"
#include "core/link/PowerOff.h"
#include "core/util/Format.h"

#include <chrono>
#include <thread>

namespace orvix {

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
    PowerOffTarget(link_, waitReply);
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
