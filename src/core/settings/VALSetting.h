#pragma once
// "VALSetting": the tool-setting switches as five characters, e.g. "01053":
// Debug Message '0'/'1', I2C delay0 '0'/'1', chip model index "00".."09", ProtocolMode '0'..'4'.
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct VALSetting {
    static constexpr std::string_view kKey = "VALSetting";
    static constexpr std::string_view kDefault = "01000";
    static constexpr int kChipModelCount = 10;
    static constexpr int kProtocolModeCount = 5;

    bool debugMessage = false;
    bool i2cDelay0 = true;
    int chipModelIndex = 0;
    int protocolMode = 0;

    // Missing or malformed characters take the default of their field. The chip model index is
    // clamped to 0..9 and ProtocolMode to 0..4, because both index fixed tables (the chip model
    // table, the framer and command words of each mode).
    static VALSetting decode(std::string_view text);
    // "%d%d%02d%d"; the two indexes are clamped the same way so the text keeps its 5 characters.
    std::string encode() const;

    static VALSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const VALSetting&) const = default;
};

} // namespace orvix
