// Register names, value formatting and the write value, without a link.
#include "core/tools/RegisterMap.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

// Entries without a name give a dash, and so do addresses past the end of the table such as
// 0x1000, so a lookup needs no range check first.
TEST(RegisterNames, NamedEntriesAndDashes) {
    const struct {
        unsigned address;
        const char* name;
    } cases[] = {{0x00, "-"},
                 {0x14, "APP_SLEEP"},
                 {0x67, "-"},
                 {0x68, "TS_TH_VALUE_1_H"},
                 {0x7F, "TS_TH_VALUE_12_L"},
                 {0x9D, "secondMaxIndex"},
                 {0xBE, "TS_TH_VALUE_DEF_12_H"},
                 {0xC0, "192"},
                 {0xD2, "-"},
                 {0xF5, "RINGCON_DATA_IN"},
                 {0xFE, "-"},
                 {0x100, "-"},
                 {0x1000, "-"}};
    for (const auto& c : cases) {
        EXPECT_EQ(registerName(c.address), c.name) << std::hex << c.address;
    }
    int named = 0;
    for (unsigned a = 0; a < kRegisterNameEntries; ++a) {
        // The comparison adds 0 or 1. The entry at 0xC0, whose text is 192, counts as named
        // because it is not a dash.
        named += registerName(a) != "-";
    }
    EXPECT_EQ(named, 107);
}

// Short values are padded on the left with a space, not a zero. Two is a minimum width, so 200
// keeps its three digits.
TEST(RegisterMap, ValueColumnsPadToTwoCharacters) {
    const struct {
        uint8_t v;
        const char* h;
        const char* d;
    } cases[] = {{0x05, " 5", " 5"}, {0xC8, "C8", "200"}, {0x00, " 0", " 0"}, {0xFF, "FF", "255"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterMap::formatH(c.v), c.h);
        EXPECT_EQ(RegisterMap::formatD(c.v), c.d);
    }
}

TEST(RegisterMap, WriteValueIsHexLowByte) {
    // Digits are read up to the first character that is not hexadecimal, and the low byte is kept:
    // 12g4 gives 0x12 and 12345 gives 0x45. The 13-digit entry must end as 0xF1, which a parser
    // that clamps large numbers would miss.
    const struct {
        const char* text;
        uint8_t v;
    } cases[] = {{"1f", 0x1F},   {"0x1F", 0x1F},         {"", 0},         {"zz", 0},
                 {"12g4", 0x12}, {"1ff", 0xFF},          {"12345", 0x45}, {"  0Xab", 0xAB},
                 {"0x", 0},      {"ffffffffffff1", 0xF1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterMap::parseWriteValue(c.text), c.v) << c.text;
    }
}

} // namespace
} // namespace orvix

namespace orvix {
namespace {

TEST(RegisterMap, SelectionTakesAddressesRangesAndListsWithinTheMap) {
    const struct {
        std::vector<std::string> tokens;
        std::vector<int> rows; // empty: refused
    } cases[] = {
        {{"28"}, {0x28}},
        {{"0x10-0x12", "fe"}, {0x10, 0x11, 0x12, 0xFE}},
        {{"10,20"}, {0x10, 0x20}},
        {{"fc-fe"}, {0xFC, 0xFD, 0xFE}},
        {{"ff"}, {}},
        {{"f0-100"}, {}},
        {{"12-10"}, {}},
        {{"zz"}, {}},
        {{"10,"}, {}},
        {{"-5"}, {}},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(parseRegisterSelection(c.tokens, &error), c.rows) << c.tokens[0];
        EXPECT_EQ(error.empty(), !c.rows.empty()) << c.tokens[0];
    }
    std::string error;
    const std::vector<std::string> bad{"10", "1ff"};
    // The first token is valid, so the message has to name the token that failed.
    parseRegisterSelection(bad, &error);
    EXPECT_EQ(error, "register outside 0x00-0xFE: 1ff");
}

} // namespace
} // namespace orvix
