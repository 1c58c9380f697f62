#include "core/link/SelectDevice.h"
#include "core/link/BridgeCommands.h"
#include "core/link/PowerOff.h"
#include "core/util/Format.h"

namespace orvix {

bool SelectTargetDevice(BridgeLink& link, const StatusFn& status, uint32_t supplyCode,
                        uint32_t deviceCode) {
    PowerOffTarget(link, true);
    const auto answered = [&link](const std::string& cmd) {
        return link.SendCommand(cmd, 0, 1, 2000) == 1 && link.portUsable();
    };
    if (status) {
        status(kSetDeviceText);
    }
    if (!answered(cmdSelectDevice(deviceCode))) {
        link.sink().messageBox(strFormat(kSetDeviceErrorFormat, deviceCode), MessageButtons::Ok);
        return false;
    }
    if (status) {
        status(kSupplyOnText);
    }
    if (!answered(cmdSetStatus(supplyCode))) {
        link.sink().messageBox(kSetVddError, MessageButtons::Ok);
        return false;
    }
    return true;
}

} // namespace orvix
