#pragma once
// "GraphColorSetting": the colours of channel 1..32, 192 characters, each colour "%6.6X" of its
// 0x00BBGGRR value. Any other length keeps the built-in colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct GraphColorSetting {
    static constexpr std::string_view kKey = "GraphColorSetting";
    static constexpr std::string_view kDefault = " ";
    static constexpr std::size_t kChannels = 32;
    static constexpr std::size_t kDigits = 6;
    static constexpr std::size_t kTextLength = kChannels * kDigits;
    using Colours = std::array<std::uint32_t, kChannels>;

    // 0x00BBGGRR, channel 1 to 32.
    static constexpr Colours kBuiltIn = {
        0x000000, 0xF506FE, 0xFE0629, 0xFBFE06, 0x69FE06, 0x06FEA9, 0x06FEF5, 0x069EFE,
        0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x646464, 0x003232,
        0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
        0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x646464, 0x003232,
    };

    Colours colours = kBuiltIn;

    // A text of exactly 192 characters replaces the colours group by group; a group that is not
    // six hexadecimal digits keeps that channel's built-in colour.
    static GraphColorSetting decode(std::string_view text);
    std::string encode() const; // values masked to 24 bits so every group stays 6 digits

    static GraphColorSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const GraphColorSetting&) const = default;
};

} // namespace orvix
