// The virtual bridge's command replies, byte for byte, over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <memory>

#include "sim/Hex.h"
#include "sim/PtyHost.h"
#include "sim/VirtualBridge.h"

namespace orvix::sim {
namespace {

using test::PtyHost;

class SimCommands : public ::testing::Test {
protected:
    void startBridge(Options opts) {
        opts.wireDelay = false;
        opts.liveModel = false;
        bridge = std::make_unique<VirtualBridge>(opts);
        std::string error;
        ASSERT_TRUE(bridge->start(&error)) << error;
        ASSERT_TRUE(host.open(bridge->ttyPath()));
    }
    void SetUp() override { startBridge(Options{}); }

    std::string ask(const std::string& command) {
        host.send(command);
        return host.readReply();
    }
    void powerOn() { ASSERT_EQ(ask("$set_status,0007#OK"), "+$OK#OK"); }

    // A model time at which a finger is down, so the data windows carry a touch.
    uint64_t touchingTime() {
        for (uint64_t t = 0; t < 20000; t += kScanPeriodMs) {
            bridge->target().setModelTime(t);
            const ChannelFrame f = bridge->target().channels();
            if (f.touching && f.rel[__builtin_ctz(f.fingerMask)] > 500) {
                return t;
            }
        }
        ADD_FAILURE() << "no touch in 20 s of model time";
        return 0;
    }

    static std::string hexReply(const std::vector<uint16_t>& words) {
        std::string out = "$";
        for (uint16_t w : words) {
            appendHexByte(out, static_cast<uint8_t>(w >> 8));
            appendHexByte(out, static_cast<uint8_t>(w & 0xFF));
        }
        return out + "#OK";
    }

    std::unique_ptr<VirtualBridge> bridge;
    PtyHost host;
};

TEST_F(SimCommands, RepliesToEveryCommandWord) {
    struct Case {
        const char* command;
        const char* reply;
    };
    const Case cases[] = {
        // A target without supply does not acknowledge I2C.
        {"$ZQ50,08c8,0080,0081,0082,0083#OK", "$NACK#ER"},
        {"$ZQ10wbit,00c8,0014,0001,0000,0000#OK", "$NACK#ER"},
        {"$SLAG#", "$NACK#ER"},
        {"$set_status,0006#OK", "+$OK#OK"},
        {"$SD,0091#OK", "+$OK#OK"},
        {"$SD,0092#OK", "+$OK#OK"},
        {"$SD,0095#OK", "+$OK#OK"},
        {"$SD,0096#OK", "+$OK#OK"},
        {"$SD,0093#OK", "$ERR#ER"},
        {"$set_status,0005#OK", "$ERR#ER"},
        {"$set_status,0002#OK", "+$OK#OK"},
        {"$ZQ50,00c8,0028,ffff,ffff,ffff#OK", "$NACK#ER"}, // held in ISP mode
        {"$set_status,0009#OK", "+$OK#OK"},
        {"$set_status,0008#OK", "+$OK#OK"},
        {"$set_status,0007#OK", "+$OK#OK"},
        // Register reads: eight bytes per address when the count byte is 0.
        {"$ZQ50,00c8,0000,0028,ffff,ffff#OK", "$9571000000000000"
                                              "1302000000000000#OK"},
        {"$ZQ50,00c8,0068,00a8,00ff,ffff#OK", "$00C800C800C800C8"
                                              "00C800C800C800C8#OK"},
        {"$ZQ50,00c8,00f0,ffff,ffff,ffff#OK", "$A55AC33C96690000#OK"},
        {"$ZQ50,00c8,00fc,ffff,ffff,ffff#OK", "$0000000095710000#OK"}, // wraps to 0x00
        {"$ZQ50,02c8,0028,00ff,00ff,00ff#OK", "$1302#OK"},
        {"$ZQ50,20c8,00ff,00ff,00ff,00ff#OK", "$#OK"},
        {"$ZQ50,21c8,0028,00ff,00ff,00ff#OK", "$ERR#ER"},  // more than 32 bytes
        {"$ZQ50,08c0,0080,0081,0082,0083#OK", "$NACK#ER"}, // wrong slave address
        {"$ZQ50,08c8,0080,0081#OK", "$ERR#ER"},
        {"$ZQ50,08c8,0080,0081,0082,x083#OK", "$ERR#ER"},
        {"$ZQ50,08c8,0080,0081,0082,0083#ZQ", "$ERR#ER"},
        // Register write, setting-bar writes, read back.
        {"$ZQ10wbit,00c8,0014,0042,0000,0000#OK", "$OK#OK"},
        {"$ZQ50,01c8,0014,ffff,ffff,ffff#OK", "$42#OK"},
        {"$ZQ10wbit,00c8,0020,0001,0002,0003#ZQ", "$OK#OK"},
        {"$ZQ7wbit,00c8,0030,00aa#OK", "$OK#OK"},
        {"$ZQ10wbit,00c8,0031#ZQ", "$OK#OK"}, // register address only: nothing written
        {"$ZQ50,04c8,0020,0030,ffff,ffff#OK", "$01020300AA000000#OK"},
        {"$ZQ10wbit,00c9,0014,0001,0000,0000#OK", "$NACK#ER"},
        {"$ZQ10wbit,00c8,0014,0100,0000,0000#OK", "$ERR#ER"},
        {"$ZQ10wbit,00c8,0014,0001,0002,0003,0004#ZQ", "$OK#OK"},
        {"$ZQ10wbit,00c8,0014,0001,0002,0003,0004,0005#ZQ", "$ERR#ER"}, // six data bytes
        {"$ZQ7wbit,00c8#OK", "$ERR#ER"},
        // 7-bit addressing.
        {"$ZQdevAddr,0064#OK", "$OK#OK"},
        {"$ZQ7bit,0001#OK", "$NACK#ER"},
        {"$ZQdevAddr,00c8#OK", "$OK#OK"},
        {"$ZQ7bit,0000#OK", "$ERR#ER"},
        {"$ZQ7bit,0021#OK", "$ERR#ER"},
        // Slave address of the chip.
        {"$SLAG#", "$C8#OK"},
        {"$SLASa0#", "$OK#OK"},
        {"$SLAG#", "$A0#OK"},
        {"$ZQ50,01c8,0014,ffff,ffff,ffff#OK", "$NACK#ER"},
        {"$ZQ50,01a0,0014,ffff,ffff,ffff#OK", "$01#OK"},
        {"$SLASc8#", "$OK#OK"},
        {"$SLASxy#", "$ERR#ER"},
        // Unknown and malformed.
        {"$ZQ99,0000#OK", "$ERR#ER"},
        {"$SD#OK", "$ERR#ER"},
        {"$#OK", "$ERR#ER"},
        // Power cycling restores the register file.
        {"$set_status,0006#OK", "+$OK#OK"},
        {"$set_status,0007#OK", "+$OK#OK"},
        {"$ZQ50,01c8,0014,ffff,ffff,ffff#OK", "$00#OK"},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.command), c.reply) << c.command;
        sent.emplace_back(c.command);
    }
    EXPECT_EQ(bridge->commandLog(), sent);
    EXPECT_EQ(bridge->commandsServed(), sent.size());
    EXPECT_EQ(bridge->target().selectedDevice(), 0x96);
}

TEST_F(SimCommands, DataWindowsCarryRelAndBaseWords) {
    powerOn();
    bridge->target().setModelTime(touchingTime());
    const ChannelFrame f = bridge->target().channels();
    std::vector<uint16_t> rel(f.rel.begin(), f.rel.end());
    std::vector<uint16_t> base(f.base.begin(), f.base.end());
    std::vector<uint16_t> relBase = rel;
    relBase.insert(relBase.end(), base.begin(), base.end());

    // The poll read: four words per window with a count of 8.
    EXPECT_EQ(ask("$ZQ50,08c8,0080,0081,0082,0083#OK"), hexReply(relBase));
    // Each window starts eight bytes further into the data area, whatever the count.
    EXPECT_EQ(ask("$ZQ50,04c8,0080,0081,0082,0083#OK"),
              hexReply({rel[0], rel[1], rel[4], rel[5], base[0], base[1], base[4], base[5]}));
    EXPECT_EQ(ask("$ZQ50,10c8,0080,00ff,00ff,00ff#OK"), hexReply(rel));
    // Past the 32-byte data area a window reads zeros.
    std::vector<uint16_t> tail = base;
    tail.resize(16, 0);
    EXPECT_EQ(ask("$ZQ50,20c8,0082,00ff,00ff,00ff#OK"), hexReply(tail));
    // The 7-bit read streams the data area from its start.
    EXPECT_EQ(ask("$ZQ7bit,0020#OK"), hexReply(relBase));
    EXPECT_EQ(ask("$ZQ7bit,0003#OK").substr(0, 7), hexReply(relBase).substr(0, 7));

    // The touch shows in the live registers: key bits, state, touch id.
    const uint8_t mask = bridge->target().touchMask(f);
    ASSERT_NE(mask, 0);
    std::string live = "$";
    appendHexByte(live, mask);
    EXPECT_EQ(ask("$ZQ50,01c8,002a,0090,0092,ffff#OK"), live + "01" + live.substr(1) + "#OK");
    // The windows are read-only.
    EXPECT_EQ(ask("$ZQ10wbit,00c8,0080,0055,0000,0000#OK"), "$OK#OK");
    EXPECT_EQ(ask("$ZQ50,02c8,0080,ffff,ffff,ffff#OK"), hexReply({rel[0]}));
}

TEST_F(SimCommands, NoDataFaultZeroesTheWindowsOnly) {
    bridge.reset();
    Options opts;
    opts.faults.noData = true;
    startBridge(opts);
    powerOn();
    EXPECT_EQ(ask("$ZQ50,08c8,0080,0081,0082,0083#OK"), "$" + std::string(64, '0') + "#OK");
    EXPECT_EQ(ask("$ZQ50,02c8,0028,ffff,ffff,ffff#OK"), "$1302#OK");
}

TEST_F(SimCommands, SkipsGarbageAndFramesSplitCommands) {
    powerOn();
    // Bytes outside a command, a command split over writes, a '$' that abandons an unfinished
    // command, and a "+$" prefix.
    host.send("noise\r\n#OK data=");
    host.send("$ZQ50,01c8,00");
    EXPECT_EQ(host.readReply(std::chrono::milliseconds(100)), "");
    host.send("28,ffff,ffff,ffff#OK");
    EXPECT_EQ(host.readReply(), "$13#OK");
    host.send("$ZQ50,08c8$SLAG#");
    EXPECT_EQ(host.readReply(), "$C8#OK");
    host.send("xx+$SLAG#");
    EXPECT_EQ(host.readReply(), "$ERR#ER");
    // An echoed error reply is not answered; several commands in one write get one reply
    // each, in order.
    host.send("$ERR#ER$SLAG#$ZQ50,01c8,0029,ffff,ffff,ffff#OK");
    EXPECT_EQ(host.readReply(), "$C8#OK");
    EXPECT_EQ(host.readReply(), "$02#OK");
    const std::vector<std::string> expected{"$set_status,0007#OK",
                                            "$ZQ50,01c8,0028,ffff,ffff,ffff#OK",
                                            "$SLAG#",
                                            "+$SLAG#",
                                            "$ERR#ER",
                                            "$SLAG#",
                                            "$ZQ50,01c8,0029,ffff,ffff,ffff#OK"};
    EXPECT_EQ(bridge->commandLog(), expected);
}

TEST_F(SimCommands, SameSeedGivesSameData) {
    powerOn();
    bridge->target().setModelTime(touchingTime());
    const std::string first = ask("$ZQ50,08c8,0080,0081,0082,0083#OK");

    Options opts;
    opts.wireDelay = false;
    opts.liveModel = false;
    VirtualBridge other(opts);
    other.target().applySupplyCode(kSupplyVdd3V);
    other.target().setModelTime(bridge->target().modelTime());
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    PtyHost otherHost(other.ttyPath());
    otherHost.send("$ZQ50,08c8,0080,0081,0082,0083#OK");
    EXPECT_EQ(otherHost.readReply(), first);
}

} // namespace
} // namespace orvix::sim
