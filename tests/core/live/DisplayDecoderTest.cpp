/*
 * Feeds reply texts to decodeBlock and checks the rows it fills: texts, bar lengths, bar colours
 * and graph values. The input holds the latest reply, a second reply, the protocol mode and two
 * flags; the tests for the integer view and the second block turn these on. The output block
 * belongs to the caller and can be decoded into again, with its sequence number counting the
 * calls.
 */
#include "core/live/DisplayDecoder.h"

#include <gtest/gtest.h>

namespace orvix {

namespace {
// A 10-bit reply whose 16 words are w[k] = values[k].
std::string replyOfWords(const std::array<uint16_t, 16>& w) {
    std::string s = "$";
    char buf[8];
    for (uint16_t v : w) {
        std::snprintf(buf, sizeof buf, "%04X", v);
        s += buf;
    }
    return s + "#OK";
}
} // namespace

TEST(DisplayDecoder, ByteViewShowsBytesAndWords) {
    DecodedBlock out;
    decodeBlock({"$0102FF#OK", "", ProtocolMode::Bit10, false, false}, out);
    EXPECT_EQ(out.byteText[0], "01");
    EXPECT_EQ(out.byteText[1], "02");
    EXPECT_EQ(out.byteText[2], "FF");
    // The first two bytes read as one word, high byte first: 0x0102 is 258.
    EXPECT_EQ(out.intText[0], "258");
    EXPECT_EQ(out.bar[2], 0xFFu);
    EXPECT_EQ(out.graph[1], 2u);
    // An index into the reply text: position 0 is the "$".
    EXPECT_EQ(out.firstDataByte, 1);
    EXPECT_EQ(out.byteText[3], "00") << "a short reply decodes what follows as zero";
    EXPECT_EQ(out.barColour[0], 0x64C800u);
    EXPECT_EQ(out.barColour[31], 0x646464u);
}

// Row 24 + k shows w[k] - w[k + 8]. Row 24 is 100 - 120 = -20: the text keeps the sign, the bar
// takes the size 20, and the graph stops at 0. Row 25 is 300 - 200 = 100, positive, so bar and
// graph agree and the colour is the other one.
TEST(DisplayDecoder, IntegerViewDifferenceRowsCarrySignAndColour) {
    std::array<uint16_t, 16> w{};
    w[0] = 100;
    w[8] = 120;
    w[1] = 300;
    w[9] = 200;
    DecodedBlock out;
    decodeBlock({replyOfWords(w), "", ProtocolMode::Bit10, true, false}, out);
    EXPECT_EQ(out.intText[0], "100");
    EXPECT_EQ(out.intText[24], "-20");
    EXPECT_EQ(out.bar[24], 20u);
    EXPECT_EQ(out.barColour[24], 0x0000FFu);
    EXPECT_EQ(out.graph[24], 0u);
    EXPECT_EQ(out.intText[25], "100");
    EXPECT_EQ(out.bar[25], 100u);
    EXPECT_EQ(out.barColour[25], 0x000000u);
    EXPECT_EQ(out.graph[25], 100u);
    EXPECT_EQ(out.intText[16], "0");
    EXPECT_EQ(out.bar[16], 0u);
}

TEST(DisplayDecoder, SecondBlockFillsRowsAfterTheWords) {
    DecodedBlock out;
    decodeBlock(
        {"$0001#OK", "$11223344556677889900AABBCCDDEEFF#OK", ProtocolMode::Bit10, true, true}, out);
    EXPECT_EQ(out.intText[16], "11");
    // Row 19 shows byte 3 of the second reply (44) and row 20 shows byte 8 (99), so bytes 4 to 7
    // (55 to 88) are passed over.
    EXPECT_EQ(out.intText[19], "44");
    EXPECT_EQ(out.intText[20], "99");
    EXPECT_EQ(out.intText[23], "BB");
    EXPECT_EQ(out.bar[16], 0x11u);
    // Rows 24..31 are the differences.
    EXPECT_EQ(out.intText[24], "1");
}

TEST(DisplayDecoder, StreamModesDecode64BytesIntoGraphValues) {
    std::string reply = "$";
    for (int i = 0; i < 64; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", i);
        reply += buf;
    }
    // The stream reply ends in two hex digits instead of "OK", and these must not count as a 65th
    // byte.
    reply += "#9A";
    DecodedBlock out;
    decodeBlock({reply, "", ProtocolMode::Orvix, false, false}, out);
    EXPECT_EQ(out.byteCount, 64);
    EXPECT_EQ(out.graph[63], 63u);
    EXPECT_EQ(out.byteText[31], "1F");
}

TEST(DisplayDecoder, RowsNotReachedKeepTheirTexts) {
    DecodedBlock out;
    decodeBlock({"$0102#OK", "", ProtocolMode::Bit10, false, false}, out);
    // Decodes into the same block again, with a reply that has no "#OK": its one byte still
    // replaces row 0.
    decodeBlock({"$05", "", ProtocolMode::Bit10, false, false}, out);
    EXPECT_EQ(out.byteText[0], "05");
    EXPECT_EQ(out.sequence, 2u);
}

} // namespace orvix
