#pragma once
// Settings in memory that worker threads read while the UI thread may change them. Loaded from
// the settings store at start-up; each dialog changes a value here and writes its key.
#include <array>
#include <atomic>
#include <cstdint>

namespace orvix {

struct RuntimeSettings {
    std::atomic<uint32_t> slaveAddress{0xC8};
    std::atomic<uint32_t> i2cReadByteCount{8};
    std::atomic<bool> debugMessage{false};
    std::atomic<bool> i2cDelay0{true};
    // The copy last sent to the bridge; the poll loop re-selects the chip when they differ.
    std::atomic<bool> i2cDelay0Applied{true};
    std::atomic<int> chipModelIndex{0};
    std::atomic<int> accessLevel{0};

    // The debug list keeps link lines only for a known user with "Debug Message" on.
    bool debugLogEnabled() const { return accessLevel.load() != 0 && debugMessage.load(); }
};

} // namespace orvix
