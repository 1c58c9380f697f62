#pragma once
// "SlaveAddress": the target's I2C slave address, stored as the user typed it (hexadecimal).
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct SlaveAddressSetting {
    static constexpr std::string_view kKey = "SlaveAddress";
    static constexpr std::string_view kDefault = "C8";
    static constexpr std::uint32_t kDefaultAddress = 0xC8;

    std::string text{kDefault};              // as typed, written back unchanged
    std::uint32_t address = kDefaultAddress; // what the link uses

    // The address is the text's leading hexadecimal digits (blanks and "0x" skipped, as strtoul
    // reads them); a text without any digit (empty, "zz") reads 0. Only an absent key falls back
    // to C8, through the default text.
    static SlaveAddressSetting decode(std::string_view text);
    std::string encode() const { return text; }

    static SlaveAddressSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const SlaveAddressSetting&) const = default;
};

// Caption of the setting bar's "Read" check box: "Read(%2X)" with the slave address.
inline constexpr const char* kReadCaptionFormat = "Read(%2X)";
std::string readCaption(std::uint32_t slaveAddress);

} // namespace orvix
