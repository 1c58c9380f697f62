#pragma once
// "GraphCheck0" / "GraphCheck1": the first and second graph check box of channel 1..32, one
// character '0'/'1' per channel.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct GraphCheckSetting {
    static constexpr std::size_t kChannels = 32;
    static constexpr std::array<std::string_view, 2> kKeys = {"GraphCheck0", "GraphCheck1"};
    static constexpr std::string_view kDefault = "00000000000000000000000000000000";

    std::array<bool, kChannels> checked{};

    // A missing or malformed character (anything but '0'/'1') leaves its channel unchecked.
    static GraphCheckSetting decode(std::string_view text);
    std::string encode() const;

    // `which` is 0 or 1 (the first or second check box column); other values are taken as 1.
    static GraphCheckSetting load(const SettingsStore& store, int which);
    bool save(SettingsStore& store, int which) const;

    bool operator==(const GraphCheckSetting&) const = default;
};

} // namespace orvix
