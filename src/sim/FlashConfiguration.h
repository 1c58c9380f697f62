#pragma once
// The touch configuration a chip's firmware reads from its flash when it starts: 64 bytes at
// 0x3C00, valid when the magic byte at 0x3C30 is 0xAA. Layout:
//   0x3C00 touch channel count, LED channel count, sensing add count, noise filter,
//          sensing count (high, low), slave address, LED low driving, LED PWM, 7 x 0xFF
//   0x3C10 eight channel thresholds, high byte first
//   0x3C20 eight touch channel ports, then eight LED ports (0xFF: none)
//   0x3C30 magic code 0xAA, 15 x 0xFF
// A valid configuration is copied into the RAM registers the configuration items live in.
// While the chip runs, writing the magic code 0xAA to its register 0x4A stores the items from
// their registers into the area (as a host's target write ends), and 0x81 to register 0x35
// erases the area (the configuration erase command).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvix::sim {

inline constexpr uint32_t kConfigAreaAddress = 0x3C00;
inline constexpr std::size_t kConfigAreaSize = 0x40;
inline constexpr std::size_t kConfigMagicOffset = 0x30;
inline constexpr uint8_t kConfigMagic = 0xAA;

struct FlashConfiguration {
    std::array<uint8_t, kConfigAreaSize> area{};

    uint8_t touchChannels() const { return area[0]; }
    uint8_t ledChannels() const { return area[1]; }
    uint8_t slaveAddress() const { return area[6]; }
    // Writes every item into its RAM register.
    void copyToRegisters(std::span<uint8_t, 256> regs) const;
    // The area as the items' registers hold them.
    static FlashConfiguration fromRegisters(std::span<const uint8_t, 256> regs);
};

inline constexpr uint8_t kConfigStoreRegister = 0x4A; // the magic code's register
inline constexpr uint8_t kConfigEraseRegister = 0x35;
inline constexpr uint8_t kConfigEraseCommand = 0x81;

// The configuration in `area` (the flash bytes from 0x3C00), when its magic code is set.
std::optional<FlashConfiguration> readFlashConfiguration(std::span<const uint8_t> area);

} // namespace orvix::sim
