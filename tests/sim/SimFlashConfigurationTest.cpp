// The chip's firmware reads its touch configuration from flash when it starts.
#include <gtest/gtest.h>

#include <vector>

#include "sim/FlashConfiguration.h"
#include "sim/Models.h"
#include "sim/Target.h"
#include "sim/VirtualBridge.h"
#include "sim/isp/IspTarget.h"

namespace orvix::sim {
namespace {

// Checks that the simulated chip loads its touch configuration when the supply comes on, and that
// register writes store it in flash or erase it. The tests switch the supply off and on before
// looking for a change, because a new configuration takes effect only at a start. The first two
// feed a Target through a callback; the others look at the flash of an IspTarget and of a whole
// bridge. The area built here is blank 0xFF with a few fields filled in, and it counts as valid
// only with kConfigMagic in its magic byte.
std::vector<uint8_t> configuredArea(uint8_t touchChannels, uint8_t slave, uint8_t magic) {
    std::vector<uint8_t> area(kConfigAreaSize, 0xFF);
    const uint8_t first[] = {touchChannels, 8, 7, 0x02, 0x00, 0x64, slave, 0x00, 0x00};
    std::copy(std::begin(first), std::end(first), area.begin());
    for (int k = 0; k < 8; ++k) {
        area[0x10 + 2 * k] = 0x00;
        area[0x11 + 2 * k] = static_cast<uint8_t>(0x30 + k); // thresholds 0x30..0x37
        area[0x20 + k] = static_cast<uint8_t>(k);
        // Ports run backwards, so channel 3 gets 7 - 3 = 4, and a mix-up with the rising list
        // above would show.
        area[0x28 + k] = static_cast<uint8_t>(7 - k);
    }
    area[kConfigMagicOffset] = magic;
    return area;
}

TEST(SimFlashConfiguration, StartTakesAddressChannelsAndRegistersFromAValidArea) {
    Target target(*findChip("ZQ710"), 1);
    std::vector<uint8_t> area = configuredArea(4, 0x5A, kConfigMagic);
    // Captures by reference, so the area assigned further down is what the next start reads.
    target.setConfigurationSource([&] { return area; });

    ASSERT_TRUE(target.applySupplyCode(kSupplyVdd3V));
    EXPECT_EQ(target.slaveAddress(), 0x5A);
    EXPECT_EQ(target.activeTouchChannels(), 4);
    EXPECT_EQ(target.peek(0x47), 4);    // touch channel count
    EXPECT_EQ(target.peek(0x46), 0x5A); // slave address item
    EXPECT_EQ(target.peek(0x4A), 0xAA); // magic code
    EXPECT_EQ(target.peek(0x69), 0x30); // channel 0 threshold, low byte
    EXPECT_EQ(target.peek(0x5F), 4);    // LED channel 3's port
    // Channels past the configured count read zero.
    const auto rel = target.read(0x80, 16);
    for (int k = 4; k < 8; ++k) {
        // Two bytes per channel: channels 4 to 7 are bytes 8 to 15 of the 16 read.
        EXPECT_EQ(rel[2 * k], 0);
        EXPECT_EQ(rel[2 * k + 1], 0);
    }

    // Without the magic code the next start runs the defaults again.
    target.applySupplyCode(kSupplyOff);
    area = configuredArea(4, 0x5A, 0xFF);
    target.applySupplyCode(kSupplyVdd3V);
    // The earlier address came from the configuration, so it goes with it.
    EXPECT_EQ(target.slaveAddress(), Target::kDefaultSlaveAddress);
    EXPECT_EQ(target.activeTouchChannels(), 8);
}

TEST(SimFlashConfiguration, AnAddressSetAtRunTimeStaysWhileNoConfigurationIsFlashed) {
    Target target(*findChip("ZQ710"), 1);
    target.setConfigurationSource([] { return std::vector<uint8_t>(kConfigAreaSize, 0xFF); });
    target.applySupplyCode(kSupplyVdd3V);
    target.setSlaveAddress(0x70);
    target.applySupplyCode(kSupplyOff);
    target.applySupplyCode(kSupplyVdd3V);
    // With a blank area, a start leaves an address set by hand as it is.
    EXPECT_EQ(target.slaveAddress(), 0x70);
}

TEST(SimFlashConfiguration, ChipsLeaveTheLineWithoutAConfiguration) {
    // Whatever earlier firmware a seed leaves in flash, the configuration area is blank.
    for (uint32_t seed = 1; seed < 300; ++seed) {
        IspTarget isp("ZQ710", seed);
        ASSERT_FALSE(readFlashConfiguration(isp.flashBytes(kConfigAreaAddress, kConfigAreaSize)))
            << "seed " << seed;
    }
}

TEST(SimFlashConfiguration, MagicCodeStoresTheRegistersAndTheEraseCommandClearsTheArea) {
    Options opts;
    opts.chip = "ZQ710";
    VirtualBridge bridge(opts);
    Target& chip = bridge.target();
    // Reads the flash anew on each call, so every check sees its present content.
    const auto area = [&] { return bridge.isp().flashBytes(kConfigAreaAddress, kConfigAreaSize); };
    const auto restart = [&] {
        chip.applySupplyCode(kSupplyOff);
        chip.applySupplyCode(kSupplyVdd3V);
    };
    // The chip needs supply before it is written to.
    restart();
    chip.write(0x46, 0x5A); // slave address item
    chip.write(0x47, 3);    // touch channels
    EXPECT_EQ(area()[kConfigMagicOffset], 0xFF) << "stored before the magic code";
    // This write stores the whole set; until now the items had changed only in the registers.
    chip.write(0x4A, 0xAA);
    EXPECT_EQ(area()[0x00], 3);
    EXPECT_EQ(area()[0x06], 0x5A);
    // Never written by this test, so the store takes the current value of each item, defaults
    // included.
    EXPECT_EQ(area()[0x11], 200) << "channel 0 threshold, low byte";
    EXPECT_EQ(area()[0x09], 0xFF) << "padding";
    restart();
    EXPECT_EQ(chip.slaveAddress(), 0x5A);
    EXPECT_EQ(chip.activeTouchChannels(), 3);

    // Erases the whole area at once, but the address and channel count are checked only after the
    // restart that follows.
    chip.write(0x35, 0x81);
    EXPECT_EQ(area(), std::vector<uint8_t>(kConfigAreaSize, 0xFF));
    restart();
    EXPECT_EQ(chip.slaveAddress(), Target::kDefaultSlaveAddress);
    EXPECT_EQ(chip.activeTouchChannels(), 8);
}

} // namespace
} // namespace orvix::sim
