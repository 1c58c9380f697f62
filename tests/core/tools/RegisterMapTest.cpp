// Register names, value formatting and the write value, without a link.
#include "core/tools/RegisterMap.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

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
        named += registerName(a) != "-";
    }
    EXPECT_EQ(named, 107);
}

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
