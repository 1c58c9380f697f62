/*
 * Looks up bridge types and chip models in constant tables by linear search, matching names
 * exactly, case included.
 */
#include "sim/Models.h"

namespace orvix::sim {

uint32_t deviceBaud(std::string_view device) {
    for (const auto& d : kDeviceTypes) {
        if (d.name == device) {
            return d.baud;
        }
    }
    return kDefaultBaud;
}

bool isKnownDevice(std::string_view device) {
    for (const auto& d : kDeviceTypes) {
        if (d.name == device) {
            return true;
        }
    }
    return false;
}

// The result points into the static table, so it stays valid and is not the caller's to free.
const ChipModel* findChip(std::string_view name) {
    for (const auto& c : kChipModels) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Models share codes: 0x95 fits three of them, so a match does not single out one model.
bool isKnownDeviceCode(unsigned code) {
    for (const auto& c : kChipModels) {
        if (c.deviceCode == code) {
            return true;
        }
    }
    return false;
}

} // namespace orvix::sim
