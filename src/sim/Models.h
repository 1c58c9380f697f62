#pragma once
// Device facts the virtual bridge needs: the bridge types with their line rates and the chip
// models the target can stand for. The bridge is the peer of the host, so it keeps its own
// copy of these tables instead of sharing the host's.
#include <cstdint>
#include <span>
#include <string_view>

namespace orvix::sim {

struct DeviceType {
    std::string_view name;
    uint32_t baud;
};

inline constexpr DeviceType kDeviceTypes[] = {
    {"V7100", 57600},
    {"KV2", 250000},
    {"KV3", 125000},
    {"KV5", 115200},
};

// A bridge type the table does not know runs at the slowest rate, like the box's default.
inline constexpr uint32_t kDefaultBaud = 57600;

uint32_t deviceBaud(std::string_view device);
bool isKnownDevice(std::string_view device);

struct ChipModel {
    std::string_view name;
    uint8_t deviceCode; // the chip-select family code
    uint8_t modelId;    // what the chip reports in its model register
};

inline constexpr ChipModel kChipModels[] = {
    {"ZQ710", 0x95, 0x71}, {"ZQ720", 0x95, 0x72}, {"ZQ730", 0x95, 0x73},  {"ZQ5.0", 0x92, 0x50},
    {"ZQ5.2", 0x92, 0x52}, {"ZQ5.4", 0x92, 0x54}, {"ZQ5.2H", 0x91, 0x5B}, {"ZQ900", 0x96, 0x90},
    {"ZQ910", 0x96, 0x91}, {"ZQ960", 0x96, 0x96},
};

// nullptr when the name is not a chip model.
const ChipModel* findChip(std::string_view name);

// The chip-select codes the bridge accepts ("$SD").
bool isKnownDeviceCode(unsigned code);

} // namespace orvix::sim
