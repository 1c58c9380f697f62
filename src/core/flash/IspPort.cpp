/*
 * Gives the flash tools their port operations by passing each one on to a BridgeLink held by
 * reference, which must outlive the object. The stored path and device name matter only when the
 * port is opened, where the name decides the baud rate.
 */
#include "core/flash/IspPort.h"
#include "core/link/ChipModels.h"
#include "core/link/PowerOff.h"
#include "core/link/SelectDevice.h"
#include "core/util/Format.h"

namespace orvix {

LinkIspPort::LinkIspPort(BridgeLink& link, std::string portPath, std::string deviceName,
                         ChipIndexFn chipIndex)
    : link_(link), portPath_(std::move(portPath)), deviceName_(std::move(deviceName)),
      chipIndex_(std::move(chipIndex)) {}

void LinkIspPort::setPort(std::string portPath, std::string deviceName) {
    portPath_ = std::move(portPath);
    deviceName_ = std::move(deviceName);
}

bool LinkIspPort::OpenBridgePort() {
    // A port that is already open is kept as it is, so values given to setPort take effect only
    // after Close.
    if (link_.port().isOpen()) {
        return true;
    }
    return link_.port().Open(portPath_, baudForDevice(deviceName_));
}

void LinkIspPort::PowerOff(bool waitReply) {
    PowerOffTarget(link_, waitReply);
}

bool LinkIspPort::SelectDevice(const StatusFn& status, uint32_t supplyCode, uint32_t deviceCode) {
    if (deviceCode == kSelectedChipDevice) {
        if (!chipIndex_) {
            // No chip model to take the code from: "$SD,00FF" would select no chip at all.
            link_.sink().messageBox(strFormat(kSetDeviceErrorFormat, deviceCode),
                                    MessageButtons::Ok);
            return false;
        }
        // The index is asked for at each select, so a changed chip choice applies to the next one.
        deviceCode = chipModelAt(chipIndex_()).deviceCode;
    }
    return SelectTargetDevice(link_, status, supplyCode, deviceCode);
}

void LinkIspPort::Close() {
    link_.port().Close();
}

} // namespace orvix
