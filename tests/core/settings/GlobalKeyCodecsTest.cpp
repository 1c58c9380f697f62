/*
 * Checks the codecs that turn small settings into fixed or free text and back. Decoding accepts
 * damaged text: a field that is absent or unreadable takes a fallback, while its neighbours are
 * still read. Encoding brings values outside a field's range back into it, so the fixed-width
 * forms keep their length and later fields stay at their offsets. The slave address differs, as
 * its text is kept just as it was typed.
 */
#include "core/settings/GraphCheck.h"
#include "core/settings/GraphColorSetting.h"
#include "core/settings/I2CReadByteNo.h"
#include "core/settings/ProgressRange.h"
#include "core/settings/SlaveAddress.h"
#include "core/settings/VALSetting.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

// Characters 0 and 1 are flags, 2 and 3 the chip index, and 4 the mode; what follows is ignored.
// In "01995" chip 99 becomes 9 and mode 5 becomes 4. A chip field that does not start with a digit
// reads as 0, and an absent second character leaves i2cDelay0 true.
TEST(VALSettingCodec, DecodeFieldByField) {
    const struct {
        const char* text;
        bool debug;
        bool delay0;
        int chip;
        int mode;
    } cases[] = {
        {"01000", false, true, 0, 0},  {"11053", true, true, 5, 3},
        {"00094", false, false, 9, 4}, {"01995", false, true, 9, 4}, // out-of-table indexes clamped
        {"0", false, true, 0, 0},      {"", false, true, 0, 0},
        {"1", true, true, 0, 0},       {"x0a12", false, false, 0, 2},
        {"20 3 ", false, false, 0, 0}, {"11053trailing", true, true, 5, 3},
    };
    for (const auto& c : cases) {
        const VALSetting v = VALSetting::decode(c.text);
        EXPECT_EQ(v.debugMessage, c.debug) << c.text;
        EXPECT_EQ(v.i2cDelay0, c.delay0) << c.text;
        EXPECT_EQ(v.chipModelIndex, c.chip) << c.text;
        EXPECT_EQ(v.protocolMode, c.mode) << c.text;
    }
    EXPECT_EQ(VALSetting::decode(VALSetting::kDefault), VALSetting{});
}

TEST(VALSettingCodec, EncodeKeepsFiveCharacters) {
    EXPECT_EQ((VALSetting{false, false, 5, 3}.encode()), "00053");
    EXPECT_EQ((VALSetting{false, true, 5, 3}.encode()), "01053");
    EXPECT_EQ((VALSetting{true, true, 9, 4}.encode()), "11094");
    // Chip 12 is cut to 9 and written as "09", and mode -1 is raised to 0.
    EXPECT_EQ((VALSetting{true, false, 12, -1}.encode()), "10090");
    for (int chip = 0; chip < 10; ++chip) {
        for (int mode = 0; mode < 5; ++mode) {
            // The parities of chip and mode run through all four combinations of the two flags.
            const VALSetting v{chip % 2 == 0, mode % 2 == 0, chip, mode};
            EXPECT_EQ(VALSetting::decode(v.encode()), v);
        }
    }
}

TEST(GraphColorSettingCodec, RoundTripAndExactText) {
    GraphColorSetting s;
    EXPECT_EQ(s.encode().substr(0, 18), "000000F506FEFE0629");
    // 32 colours of six hex digits each; the last one starts at 31 * 6 = 186.
    EXPECT_EQ(s.encode().size(), 192u);
    s.colours[0] = 0xFF123456; // only 24 bits are a colour
    s.colours[31] = 0x0000AB;
    const std::string text = s.encode();
    EXPECT_EQ(text.substr(0, 6), "123456");
    EXPECT_EQ(text.substr(186), "0000AB");
    const GraphColorSetting back = GraphColorSetting::decode(text);
    EXPECT_EQ(back.colours[0], 0x123456u);
    EXPECT_EQ(back.colours[31], 0xABu);
}

TEST(GraphColorSettingCodec, WrongLengthOrBadGroupKeepsBuiltIns) {
    const std::string good = GraphColorSetting{}.encode();
    // A wrong total length rejects the whole text, as the group boundaries cannot be relied on.
    for (const std::string& text : {good.substr(0, 191), good + "0", std::string(" ")}) {
        EXPECT_EQ(GraphColorSetting::decode(text).colours, GraphColorSetting::kBuiltIn);
    }
    std::string lower = std::string(192, 'a');
    // Spoils only the second group, characters 6 to 11; that colour keeps its built-in value, and
    // lower-case digits are accepted in the others.
    lower.replace(6, 6, "12345g");
    const GraphColorSetting mixed = GraphColorSetting::decode(lower);
    EXPECT_EQ(mixed.colours[0], 0xAAAAAAu);
    EXPECT_EQ(mixed.colours[1], GraphColorSetting::kBuiltIn[1]);
    EXPECT_EQ(mixed.colours[2], 0xAAAAAAu);
}

TEST(GraphCheckCodec, CharactersAndRoundTrip) {
    // Only '1' means checked; other characters, and positions past the end of the text, count as
    // unchecked.
    const GraphCheckSetting s = GraphCheckSetting::decode("102x1");
    EXPECT_TRUE(s.checked[0]);
    EXPECT_FALSE(s.checked[1]);
    EXPECT_FALSE(s.checked[2]);
    EXPECT_FALSE(s.checked[3]);
    EXPECT_TRUE(s.checked[4]);
    EXPECT_FALSE(s.checked[5]);
    EXPECT_EQ(s.encode(), "10001000000000000000000000000000");
    EXPECT_EQ(GraphCheckSetting::decode(s.encode()), s);
    EXPECT_EQ(GraphCheckSetting{}.encode(), GraphCheckSetting::kDefault);
}

TEST(ProgressRangeCodec, HighLowBytesAndFallbacks) {
    EXPECT_EQ(ProgressRangeSetting{}.encode(), ProgressRangeSetting::kDefault);
    // Groups of four hex digits, high byte first: 0064 is 100, ffff is 65535, 0g00 is malformed
    // and 12 is too short. The last two fall back to 60000, which is EA60 in hex.
    const ProgressRangeSetting s = ProgressRangeSetting::decode("0064ffff0g0012");
    EXPECT_EQ(s.fullScale[0], 100u);
    EXPECT_EQ(s.fullScale[1], 65535u);
    EXPECT_EQ(s.fullScale[2], 60000u); // malformed group
    EXPECT_EQ(s.fullScale[3], 60000u); // only two characters left
    EXPECT_EQ(s.fullScale[31], 60000u);

    ProgressRangeSetting wide;
    wide.fullScale[0] = 100;
    wide.fullScale[1] = 70000; // saturates instead of widening the field
    const std::string text = wide.encode();
    EXPECT_EQ(text.size(), 128u);
    EXPECT_EQ(text.substr(0, 12), "0064FFFFEA60");
}

// Leading spaces and a 0x prefix are skipped, and reading stops at the first character that is not
// a hex digit. No digits give 0, and too many saturate at 0xFFFFFFFF.
TEST(SlaveAddressCodec, LeadingHexDigitsOrZero) {
    const struct {
        const char* text;
        std::uint32_t address;
    } cases[] = {
        {"C8", 0xC8},   {"58", 0x58},  {"5a", 0x5A}, {" 70", 0x70},
        {"0x70", 0x70}, {"5az", 0x5A}, {"0", 0},     {"", 0},
        {"zz", 0},      {"g1", 0},     {"0x", 0},    {"FFFFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const SlaveAddressSetting s = SlaveAddressSetting::decode(c.text);
        EXPECT_EQ(s.address, c.address) << c.text;
        EXPECT_EQ(s.encode(), c.text); // stored as typed
    }
    EXPECT_EQ(readCaption(0xC8), "Read(C8)");
    // The number is padded with a space to two characters, and longer ones are not cut.
    EXPECT_EQ(readCaption(0x8), "Read( 8)");
    EXPECT_EQ(readCaption(0x1FF), "Read(1FF)");
}

// Text without a leading number, including "-3", gives 8, while a number that was read is limited
// to 1..32; so "0" gives 1 and not 8.
TEST(I2CReadByteNoCodec, DecimalClampedToList) {
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"08", 8}, {"1", 1}, {"32", 32}, {"0", 1},  {"33", 32},          {"12abc", 12},
        {"", 8},   {"x", 8}, {"-3", 8},  {" 4", 4}, {"99999999999", 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(I2CReadByteNoSetting::decode(c.text).count, c.count) << c.text;
    }
    EXPECT_EQ(I2CReadByteNoSetting{8}.encode(), "8");
    EXPECT_EQ(I2CReadByteNoSetting{32}.encode(), "32");
    EXPECT_EQ(I2CReadByteNoSetting{40}.encode(), "32");
}

} // namespace
} // namespace orvix
