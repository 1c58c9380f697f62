/*
 * Brings a target up in a fixed order: power off, device selection, supply on. An unanswered
 * command ends the sequence, so the supply is never requested for a device whose selection failed.
 */
#include "core/link/SelectDevice.h"
#include "core/link/BridgeCommands.h"
#include "core/link/PowerOff.h"
#include "core/util/Format.h"

namespace orvix {

bool SelectTargetDevice(BridgeLink& link, const StatusFn& status, uint32_t supplyCode,
                        uint32_t deviceCode, const std::function<bool()>& stopped) {
    const auto stop = [&stopped] { return stopped && stopped(); };
    if (stop()) {
        return false;
    }
    PowerOffTarget(link, true);
    const auto answered = [&link](const std::string& cmd) {
        return link.SendCommand(cmd, 0, 1, 2000) == 1 && link.portUsable();
    };
    if (status) {
        status(kSetDeviceText);
    }
    if (stop()) {
        return false;
    }
    if (!answered(cmdSelectDevice(deviceCode))) {
        // A stop may arrive while the command waits for its answer. Asking again here makes that
        // end silently instead of raising the error box.
        if (stop()) {
            return false;
        }
        link.sink().messageBox(strFormat(kSetDeviceErrorFormat, deviceCode), MessageButtons::Ok);
        return false;
    }
    if (status) {
        status(kSupplyOnText);
    }
    if (stop()) {
        return false;
    }
    if (!answered(cmdSetStatus(supplyCode))) {
        if (stop()) {
            return false;
        }
        link.sink().messageBox(kSetVddError, MessageButtons::Ok);
        return false;
    }
    return true;
}

} // namespace orvix
