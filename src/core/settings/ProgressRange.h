#pragma once
// "ProgressRange": the full-scale value of channel 1..32, 128 characters, "%04X" per channel
// (read as a high and a low hexadecimal byte).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct ProgressRangeSetting {
    static constexpr std::string_view kKey = "ProgressRange";
    static constexpr std::size_t kChannels = 32;
    static constexpr std::size_t kDigits = 4;
    static constexpr std::uint32_t kDefaultFullScale = 60000;
    // "%04X" of 60000, 32 times.
    static constexpr std::string_view kDefault =
        "EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60"
        "EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60EA60";
    using FullScale = std::array<std::uint32_t, kChannels>;

    FullScale fullScale = filled(kDefaultFullScale);

    // A channel whose 4 characters are missing or not hexadecimal keeps 60000.
    static ProgressRangeSetting decode(std::string_view text);
    // Values above 0xFFFF are stored as 0xFFFF: the field has four digits and the bars a 16-bit
    // range, so a wider value would shift every channel after it.
    std::string encode() const;

    static ProgressRangeSetting load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const ProgressRangeSetting&) const = default;

private:
    static constexpr FullScale filled(std::uint32_t value) {
        FullScale out{};
        out.fill(value);
        return out;
    }
};

} // namespace orvix
