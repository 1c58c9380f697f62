#pragma once
// What the flash tools need of the device connection: open the port at the bridge's rate,
// switch the target's supply off, select the chip in a supply mode, close the port. The window
// runs these over the application's connection; the command line and tests over a BridgeLink
// of their own (LinkIspPort).
#include "core/base/UiSink.h"
#include "core/link/BridgeLink.h"
#include "core/link/SelectDevice.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvix {

class IspPort {
public:
    virtual ~IspPort() = default;
    virtual bool OpenBridgePort() = 0;
    virtual void PowerOff(bool waitReply) = 0;
    // Powers off, selects `deviceCode` with "$SD" and switches the supply to `supplyCode`. The
    // device code 255 stands for the selected chip model's own code.
    virtual bool SelectDevice(const StatusFn& status, uint32_t supplyCode, uint32_t deviceCode) = 0;
    virtual void Close() = 0;
};

// The connection's operations over one BridgeLink, for a port path and bridge type given by the
// caller. `chipIndex` gives the selected chip model, whose device code a select with 255 sends;
// without it such a select fails without sending.
class LinkIspPort : public IspPort {
public:
    using ChipIndexFn = std::function<int()>;
    LinkIspPort(BridgeLink& link, std::string portPath, std::string deviceName,
                ChipIndexFn chipIndex = {});

    bool OpenBridgePort() override;
    void PowerOff(bool waitReply) override;
    bool SelectDevice(const StatusFn& status, uint32_t supplyCode, uint32_t deviceCode) override;
    void Close() override;

    void setPort(std::string portPath, std::string deviceName);

private:
    BridgeLink& link_;
    std::string portPath_;
    std::string deviceName_;
    ChipIndexFn chipIndex_;
};

} // namespace orvix
