#include "sim/FlashConfiguration.h"

#include <algorithm>

namespace orvix::sim {

namespace {

// (flash offset, RAM register) of every configuration byte the firmware copies to RAM.
struct ItemByte {
    uint8_t offset;
    uint8_t reg;
};

constexpr ItemByte kSingleItems[] = {
    {0x00, 0x47}, // touch channel count
    {0x01, 0x48}, // LED channel count
    {0x02, 0x49}, // sensing add count
    {0x03, 0xA7}, // noise filter
    {0x04, 0xA5}, // sensing count, high
    {0x05, 0xA6}, // sensing count, low
    {0x06, 0x46}, // slave address
    {0x07, 0x4B}, // LED low driving
    {0x08, 0x4C}, // LED PWM
    {0x30, 0x4A}, // magic code
};

constexpr uint8_t kThresholdOffset = 0x10;
constexpr uint8_t kThresholdRegister = 0x68;
constexpr uint8_t kTouchPortOffset = 0x20;
constexpr uint8_t kTouchPortRegister = 0x50;
constexpr uint8_t kLedPortOffset = 0x28;
constexpr uint8_t kLedPortRegister = 0x5C;
constexpr int kChannels = 8;

} // namespace

void FlashConfiguration::copyToRegisters(std::span<uint8_t, 256> regs) const {
    for (const ItemByte& b : kSingleItems) {
        regs[b.reg] = area[b.offset];
    }
    for (int i = 0; i < 2 * kChannels; ++i) {
        regs[kThresholdRegister + i] = area[kThresholdOffset + i];
    }
    for (int i = 0; i < kChannels; ++i) {
        regs[kTouchPortRegister + i] = area[kTouchPortOffset + i];
        regs[kLedPortRegister + i] = area[kLedPortOffset + i];
    }
}

FlashConfiguration FlashConfiguration::fromRegisters(std::span<const uint8_t, 256> regs) {
    FlashConfiguration c;
    c.area.fill(0xFF);
    for (const ItemByte& b : kSingleItems) {
        c.area[b.offset] = regs[b.reg];
    }
    for (int i = 0; i < 2 * kChannels; ++i) {
        c.area[kThresholdOffset + i] = regs[kThresholdRegister + i];
    }
    for (int i = 0; i < kChannels; ++i) {
        c.area[kTouchPortOffset + i] = regs[kTouchPortRegister + i];
        c.area[kLedPortOffset + i] = regs[kLedPortRegister + i];
    }
    return c;
}

std::optional<FlashConfiguration> readFlashConfiguration(std::span<const uint8_t> area) {
    if (area.size() < kConfigAreaSize || area[kConfigMagicOffset] != kConfigMagic) {
        return std::nullopt;
    }
    FlashConfiguration c;
    std::copy_n(area.begin(), kConfigAreaSize, c.area.begin());
    return c;
}

} // namespace orvix::sim
