#pragma once
// Basic types shared by the chart buffers, the chart drawing and the recording formats.
#include <array>
#include <cstdint>

namespace orvix::graph {

// Channels held per sample (one value per touch channel).
inline constexpr int kChannels = 32;
// Values handed over per poll by the graph feeder; the first kChannels form a sample.
inline constexpr int kGraphValues = 64;

// One chart sample: one unsigned value per channel, index = channel number.
using Sample = std::array<uint32_t, kChannels>;
// The values of one poll as the graph feeder hands them over.
using GraphValues = std::array<uint32_t, kGraphValues>;

// A colour as stored in the settings file: 0x00BBGGRR.
using ColorRef = uint32_t;
// A pixel colour as the chart canvases hold it: 0xFFRRGGBB.
using Argb = uint32_t;

using ChannelColors = std::array<ColorRef, kChannels>;

constexpr Argb rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | uint32_t{b};
}

constexpr Argb argbFromColorRef(ColorRef c) {
    return rgb(static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
               static_cast<uint8_t>((c >> 16) & 0xFF));
}

// The channel colour table as built in (used until the settings give other colours).
inline constexpr ChannelColors kDefaultChannelColors = {
    0x000000, 0xF506FE, 0xFE0629, 0xFBFE06, 0x69FE06, 0x06FEA9, 0x06FEF5, 0x069EFE,
    0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x646464, 0x003232,
    0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
    0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x646464, 0x003232,
};

} // namespace orvix::graph
