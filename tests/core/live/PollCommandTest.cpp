/*
 * Pins the exact text of the bridge commands and the way replies are read back. Typed hex bytes go
 * through BuildPollCommand or BuildWriteCommand, which choose the format by protocol mode and
 * return empty text when there is nothing to send. HexPairValue and shiftedBlock work on the
 * "$...#OK" replies, and the cmd functions build single commands from numbers. All of it is text
 * in and text out, with no bridge running.
 */
#include "core/live/PollCommand.h"
#include "core/link/BridgeCommands.h"
#include "core/live/PollLoop.h"

#include <gtest/gtest.h>

namespace orvix {

// In 10-bit mode the first field is the byte count, then the address: 8 and 0xC8 give 08c8. Each
// command has four places, and unused ones hold 00ff. A fifth byte starts the second command,
// whose count is 00. Separators and upper-case pairs are skipped, so "2B" leaves all four places
// unused. In 7-bit mode the text is a length: 0x40 is cut to 0x20, 0 is raised to 1, and empty
// text gives 0x20.
TEST(BuildPollCommand, ReadTextGivesTheExactCommands) {
    struct Case {
        const char* readText;
        ProtocolMode mode;
        const char* poll;
        const char* second;
    };
    const Case cases[] = {
        {"80 81 82 83", ProtocolMode::Bit10, "$ZQ50,08c8,0080,0081,0082,0083#OK", ""},
        {"2a 2b 91 92 a0 a1", ProtocolMode::Bit10, "$ZQ50,08c8,002a,002b,0091,0092#OK",
         "$ZQ50,00c8,00a0,00a1,00ff,00ff#OK"},
        {"2B", ProtocolMode::Bit10, "$ZQ50,08c8,00ff,00ff,00ff,00ff#OK", ""},
        {"80,81;x82", ProtocolMode::Bit10, "$ZQ50,08c8,0080,0081,0082,00ff#OK", ""},
        {"40", ProtocolMode::Bit7, "$ZQ7bit,0020#OK", ""},
        {"", ProtocolMode::Bit7, "$ZQ7bit,0020#OK", ""},
        {"00", ProtocolMode::Bit7, "$ZQ7bit,0001#OK", ""},
        {"10", ProtocolMode::Bit7, "$ZQ7bit,0010#OK", ""},
        {"80 81", ProtocolMode::Uart, "", ""},
        {"80 81", ProtocolMode::Keston, "", ""},
    };
    for (const auto& c : cases) {
        const PollCommands cmds = BuildPollCommand(c.readText, c.mode, 0xC8, 8);
        EXPECT_EQ(cmds.poll, c.poll) << c.readText;
        EXPECT_EQ(cmds.second, c.second) << c.readText;
    }
}

// Only the low byte of the address is used. With 0x1C8 and 32 the field is 20c8; adding the full
// address would give 21c8 and change the count.
TEST(BuildPollCommand, ByteCountTakesTheHighByteOfTheFirstField) {
    EXPECT_EQ(BuildPollCommand("80", ProtocolMode::Bit10, 0x1C8, 32).poll,
              "$ZQ50,20c8,0080,00ff,00ff,00ff#OK");
}

// Pairs may stand together, as in "a2a3", and a sixth byte is dropped. The ending depends on the
// mode: "#OK" for 7-bit and "#ZQ" for 10-bit.
TEST(BuildWriteCommand, BuiltFromLowerCaseBytePairsByMode) {
    struct Case {
        const char* text;
        ProtocolMode mode;
        const char* want;
    };
    const Case cases[] = {
        {"20 01", ProtocolMode::Bit7, "$ZQ7wbit,00c8,0020,0001#OK"},
        {"20 01", ProtocolMode::Bit10, "$ZQ10wbit,00c8,0020,0001#ZQ"},
        {"a0,a1 a2a3 a4 a5", ProtocolMode::Bit10,
         "$ZQ10wbit,00c8,00a0,00a1,00a2,00a3,00a4#ZQ"},                // at most 5 bytes
        {"ff 01", ProtocolMode::Bit10, "$ZQ10wbit,00c8,00ff,0001#ZQ"}, // a typed ff is a byte
        {"C1 81", ProtocolMode::Bit10, "$ZQ10wbit,00c8,0081#ZQ"},      // upper case is skipped
        {"20 01", ProtocolMode::Uart, ""},
        {"20 01", ProtocolMode::Keston, ""},
        {" ", ProtocolMode::Bit10, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildWriteCommand(c.text, c.mode, 0xC8), c.want) << c.text;
    }
    EXPECT_EQ(BuildWriteCommand("20", ProtocolMode::Bit7, 0x1C9), "$ZQ7wbit,00c9,0020#OK");
}

// The position counts characters, so 1 is the first digit after the "$". The third argument asks
// for four digits instead of two.
TEST(HexPairValue, ReadsTwoOrFourDigitsAndTreatsJunkAsZero) {
    EXPECT_EQ(HexPairValue("$0102#OK", 1), 0x01u);
    EXPECT_EQ(HexPairValue("$0102#OK", 1, true), 0x0102u);
    EXPECT_EQ(HexPairValue("$AbCd", 1, true), 0xABCDu);
    EXPECT_EQ(HexPairValue("$01", 3), 0u) << "past the end";
    EXPECT_EQ(HexPairValue("$#OK", 1), 0u);
}

// The shift counts data bytes, two digits each: 2 removes "AABB". A shift beyond the data also
// takes the "#OK" and leaves just "$".
TEST(PollLoop, ShiftDropsLeadingDataBytes) {
    EXPECT_EQ(PollLoop::shiftedBlock("$AABBCCDD#OK", 2), "$CCDD#OK");
    EXPECT_EQ(PollLoop::shiftedBlock("$AABBCCDD#OK", 0), "$AABBCCDD#OK");
    EXPECT_EQ(PollLoop::shiftedBlock("$AABB#OK", 10), "$");
    EXPECT_EQ(PollLoop::shiftedBlock("$AABB#OK", 1023), "$") << "nothing left to take";
    EXPECT_EQ(PollLoop::shiftedBlock("$AABB#OK", 2048), "$AABB#OK") << "out of range: no shift";
}

TEST(BridgeCommands, WordsAndTableRowsAreExact) {
    const uint32_t five[] = {0x80, 1, 2, 3, 4};
    const uint32_t six[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(cmdSelectDevice(0x92), "$SD,0092#OK");
    EXPECT_EQ(cmdSetStatus(6), "$set_status,0006#OK");
    EXPECT_EQ(cmdDevAddr(0xC8), "$ZQdevAddr,00c8#OK");
    EXPECT_EQ(cmdRead7(8), "$ZQ7bit,0008#OK");
    // A register write fills its unused places with 0000 and ends in "#OK", unlike the plain
    // 10-bit write below.
    EXPECT_EQ(cmdRegisterWrite10(0xC8, 0x12, 0xAB), "$ZQ10wbit,00c8,0012,00ab,0000,0000#OK");
    EXPECT_EQ(cmdWrite10(0xC8, five), "$ZQ10wbit,00c8,0080,0001,0002,0003,0004#ZQ");
    EXPECT_EQ(cmdWrite7(0x64, std::span(five, 2)), "$ZQ7wbit,0064,0080,0001#OK");
    EXPECT_EQ(cmdWrite10(0xC8, six), "") << "at most 5 data bytes";
    // Rows are addressed by index, so a row inserted or moved in the table breaks these checks.
    // Row 0 has no command and prints "data=".
    EXPECT_EQ(formatCommandRow(kCommandTable[0]), "data=");
    EXPECT_EQ(formatCommandRow(kCommandTable[1]), "$set_status,0006#OK");
    EXPECT_EQ(formatCommandRow(kCommandTable[6]), "$SD,0095#OK");
    EXPECT_EQ(formatCommandRow(kCommandTable[9]), "$isp_erase_chip,0000,0000#OK");
    EXPECT_EQ(formatCommandRow(kCommandTable[12]), "$SLASc8#");
    EXPECT_STREQ(kCommandTable[12].comment, "Set SLA  P520 demo");
}

} // namespace orvix
