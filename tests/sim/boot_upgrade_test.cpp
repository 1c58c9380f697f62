// The chip's bootloader and the bridge's upgrade mode, through the bridge's command framer and
// executor (no tty).
#include "sim/Bridge.h"
#include "sim/Models.h"
#include "sim/Target.h"
#include "sim/isp/BootLoader.h"
#include "sim/isp/IspTarget.h"
#include "sim/isp/UpgradeMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix::sim {
namespace {

// Joins a target, its ISP side, the bootloader and the upgrade mode to one bridge. gtest builds a
// new fixture for each test, so no flash content or mode carries over.
class BridgeUnits : public ::testing::Test {
protected:
    BridgeUnits()
        : target(*findChip("ZQ710"), 1), isp("ZQ710", 1), boot(target, isp), bridge(target) {
        bridge.setIsp(&isp);
        bridge.setBootLoader(&boot);
        bridge.setUpgrade(&upgrade);
        target.applySupplyCode(7);
        isp.eraseFlash();
    }
    // Frames `bytes` and carries out every unit; the replies joined, "-" for none.
    std::string send(const std::string& bytes) {
        std::vector<FramedCommand> units;
        bridge.feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), units);
        std::string out;
        for (const auto& u : units) {
            const auto r = bridge.execute(u.text);
            out += r ? *r : "-";
        }
        return out;
    }
    // Sets one chip register through the bridge. ASSERT_EQ needs a void function and on failure
    // leaves only `write`, so `commit` would carry on.
    void write(uint8_t reg, uint8_t value) {
        char text[64];
        std::snprintf(text, sizeof text, "$ZQ10wbit,00c8,%4.4x,%4.4x,0000,0000#OK", reg, value);
        ASSERT_EQ(send(text), "$OK#OK");
    }
    // Feeds the record into kData byte by byte; the write to kWrite has it judged, and the verdict
    // is read straight from the target.
    uint8_t commit(const std::vector<uint8_t>& record) {
        for (uint8_t b : record) {
            write(boot::kData, b);
        }
        write(boot::kWrite, 0);
        return target.peek(boot::kErrorState);
    }

    Target target;
    IspTarget isp;
    BootLoader boot;
    UpgradeMode upgrade;
    Bridge bridge;
};

TEST_F(BridgeUnits, BootloaderJudgesEachCommittedRecord) {
    EXPECT_EQ(commit({0x01, 0x10, 0x00, 0x00, 0x55, 0x9A}), boot::kNotInBoot);
    write(boot::kEnter, boot::kKey);
    struct Case {
        std::vector<uint8_t> record;
        uint8_t state;
    };
    // A record is length, address high and low, type, data and a checksum that brings the byte sum
    // to 0 mod 256: in hex 01+10+55 = 66 and 66+9A = 100. The 0x9000 record also sums to 100, so
    // only its address can be refused.
    const Case cases[] = {
        {{0x01, 0x10, 0x00, 0x00, 0x55, 0x9A}, boot::kOk},
        {{0x02, 0x10, 0x00, 0x00, 0x55, 0x9A}, boot::kLength},
        {{0x01, 0x10, 0x00, 0x00, 0x55, 0x9B}, boot::kChecksum},
        {{0x01, 0x90, 0x00, 0x00, 0x55, 0x1A}, boot::kAddress},
        {std::vector<uint8_t>(41, 0x00), boot::kOverflow},
        {{0x00, 0x00, 0x00, 0x01, 0xFF}, boot::kOk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commit(c.record), c.state);
    }
    EXPECT_EQ(isp.flashByte(0x1000), 0x55);
    EXPECT_EQ(target.peek(boot::kState), boot::kStateDone);
}

TEST_F(BridgeUnits, UpgradeModeTakesFramesAndReportsTheImage) {
    EXPECT_EQ(send("$self_upgrade#OK"), "$OK#OK");
    std::string line = "U";
    line += '\x00';
    line += '\x10';
    line += ':';
    line += std::string(16, '$'); // data bytes that look like a command start
    // The frame itself gets no reply. The "#" after it is a unit of its own that carries the frame
    // out, which is why a lone "#" below is answered $80.
    EXPECT_EQ(send(line + "#"), "-$92#OK");
    EXPECT_EQ(send(std::string("R\x01\x00", 3) + "#"), "-$92#OK");
    // 0xF000 is the first address past the image.
    EXPECT_EQ(send(std::string("R\xF0\x00", 3) + "#"), "-$FD#OK");
    EXPECT_EQ(send("#"), "$80#OK");
    EXPECT_EQ(send("E"), "$OK#OK");
    const UpgradeResult r = upgrade.result();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.image[0x10], '$');
    // 0xF000 bytes of 0xFF, less 0xDB for each of the 16 '$' bytes: 0xEF1000 - 0xDB0 = 0xEF0250,
    // cut to 0x0250.
    EXPECT_EQ(r.checksum, static_cast<uint16_t>(0xF000 * 0xFF - 16 * (0xFF - '$')));
    // Out of the mode: 'U' is no frame any more.
    EXPECT_EQ(send("$ZQ10wbit,00c8,00c5,0081,0000,0000#OK"), "$OK#OK");
}

} // namespace
} // namespace orvix::sim
