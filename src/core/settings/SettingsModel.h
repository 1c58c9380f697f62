#pragma once
// The global settings held in memory for the whole run, and the start-up loader that fills them
// from the settings store.
#include "core/settings/GraphColorSetting.h"
#include "core/settings/ProgressRange.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

inline constexpr std::string_view kVersionKey = "version";
inline constexpr std::string_view kVersionAbsent = "V0";
inline constexpr std::string_view kVersionStamp = "VALMORINE Orvix 1.9b";

struct SettingsModel {
    static constexpr std::size_t kChannels = 32;

    std::array<std::uint32_t, kChannels> channelColours = GraphColorSetting::kBuiltIn; // 0x00BBGGRR
    int accessLevel = 0; // 0 none, 1 user, 2 administrator
    std::uint32_t slaveAddress = 0xC8;
    int i2cReadByteCount = 8; // 1..32
    bool debugMessage = false;
    bool i2cDelay0 = true;
    // The I2C delay0 state last sent to the bridge; the poll loop resends the chip selection
    // when it differs from i2cDelay0.
    bool i2cDelay0Applied = true;
    int chipModelIndex = 0; // row of the chip model table, 0..9
    int protocolMode = 0;   // ProtocolMode 0..4
    std::array<std::uint32_t, kChannels> fullScale = ProgressRangeSetting{}.fullScale;
    // [0] first, [1] second graph check box of each channel.
    std::array<std::array<bool, kChannels>, 2> graphCheck{};
    std::string readCaption = "Read(C8)"; // "Read(%2X)" with the slave address
    // Said once at start-up when the settings file exists but cannot be read; empty otherwise.
    std::string loadNotice;
};

inline constexpr std::string_view kSettingsUnreadableNote =
    " - settings file not read; using the defaults (the file is kept as it is)";

// Start-up loader. A missing file, section or key gives the defaults. A file stamped with any
// other version than kVersionStamp (or none) is deleted first, then the stamp is written. A file
// that cannot be read is left alone: defaults, loadNotice set, nothing written.
SettingsModel LoadSettings(SettingsStore& store);

} // namespace orvix
