#pragma once
// Selecting the target chip and switching its supply on: shared by the connection and the flash
// tools, which open the port themselves.
#include "core/link/BridgeLink.h"

#include <cstdint>
#include <functional>
#include <string>

namespace orvix {

inline constexpr const char* kSetDeviceText = "Set Device..";
inline constexpr const char* kSupplyOnText = "Vorlan7100 ON";
inline constexpr const char* kSetDeviceErrorFormat = "set device error! 0x%2x";
inline constexpr const char* kSetVddError = "set VDD error! ";
// The device code that asks SelectDevice for the selected chip model's own code.
inline constexpr uint32_t kSelectedChipDevice = 255;

// Where "Set Device.." and "Vorlan7100 ON" appear; may be empty.
using StatusFn = std::function<void(const std::string&)>;

// Powers off, selects `deviceCode` with "$SD" and switches the supply to `supplyCode`. Each
// command must be answered: a port that is closed or has gone away fails here, although
// SendCommand itself reports success for it. Failures show their message box on the link's sink.
// `stopped`, when given, is asked before each command: once it says yes nothing more is sent and
// no message is shown, and the result is false.
bool SelectTargetDevice(BridgeLink& link, const StatusFn& status, uint32_t supplyCode,
                        uint32_t deviceCode, const std::function<bool()>& stopped = {});

} // namespace orvix
