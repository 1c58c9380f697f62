/*
 * Holds the fixed chip and bridge device data and looks it up by position or by name. The two chip
 * lookups work as a pair: one turns a name into a row index, the other turns an index into the
 * row. They treat a miss differently, as the name search reports it while the index access falls
 * back to the first row.
 */
#pragma once
// Chip models and bridge device types: fixed facts of the hardware.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvix {

// The two ranges close differently: erasing ZQ900 covers 0x3000 - 0x1000 = 0x2000 addresses, while
// the ZQ5.2H info range covers 0x103F - 0x1000 + 1 = 0x40.
struct ChipModel {
    std::string_view name;
    uint32_t deviceCode;
    uint32_t codeSize;
    uint32_t eraseStart;
    uint32_t eraseEnd; // exclusive
    uint32_t infoStart;
    uint32_t infoEnd; // inclusive
    int ringCalFamily;
};

// A row's position is its index, so reordering rows changes what a held index means.
inline constexpr std::array<ChipModel, 10> ChipModelTable = {{
    {"ZQ710", 0x95, 0x3000, 0, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ720", 0x95, 0x8000, 0, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ730", 0x95, 0x8000, 0, 0x8000, 0xFF00, 0xFFFF, 1},
    {"ZQ5.0", 0x92, 0x10000, 0, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.2", 0x92, 0x1FE0, 0, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.4", 0x92, 0x7C00, 0, 0x8000, 0xFF00, 0xFFFF, 2},
    {"ZQ5.2H", 0x91, 0x0FE0, 0, 0x1000, 0x1000, 0x103F, 3},
    {"ZQ900", 0x96, 0x3000, 0x1000, 0x3000, 0, 0, 4},
    {"ZQ910", 0x96, 0x4000, 0x1000, 0x4000, 0, 0, 4},
    {"ZQ960", 0x96, 0x8000, 0x1000, 0x8000, 0, 0, 4},
}};

inline const ChipModel& chipModelAt(int index) {
    return ChipModelTable[index >= 0 && index < static_cast<int>(ChipModelTable.size()) ? index
                                                                                        : 0];
}

// Names must match whole and in case, which keeps ZQ5.2 and ZQ5.2H apart.
inline std::optional<int> chipModelIndex(std::string_view name) {
    for (size_t i = 0; i < ChipModelTable.size(); ++i) {
        if (ChipModelTable[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

struct DeviceType {
    std::string_view name;
    uint32_t baud;
};

inline constexpr std::array<DeviceType, 4> kDeviceTypes = {{
    {"V7100", 57600},
    {"KV2", 250000},
    {"KV3", 125000},
    {"KV5", 115200},
}};

// Anything else, also no selection, runs at 57600.
inline constexpr uint32_t baudForDevice(std::string_view name) {
    for (const auto& d : kDeviceTypes) {
        if (d.name == name) {
            return d.baud;
        }
    }
    return 57600;
}

} // namespace orvix
