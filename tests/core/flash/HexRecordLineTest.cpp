// The strict record reading behind the bootloader feed and the bridge upgrade.
#include "core/flash/HexRecordLine.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

// The good record's bytes before the checksum sum to 0x1E (04+00+10+00+01+02+03+04), and 0x100 -
// 0x1E gives its E2.
TEST(HexRecordLine, ARecordIsReadWholeOrRefusedWithItsReason) {
    std::string why;
    const auto r = parseHexRecord(":0400100001020304E2", &why);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, 0x0010);
    EXPECT_EQ(r->type, kHexTypeData);
    EXPECT_EQ(r->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Each line breaks one rule. The record with length 05 carries the checksum E1 that fits it,
    // so only the length can be the reason for its refusal.
    const std::pair<const char*, const char*> bad[] = {
        {"0400100001020304E2", "not a HEX record"},
        {":0400100001020304E", "not a HEX record"},
        {":04001000010203G4E2", "not a HEX record"},
        {":00000001", "not a HEX record"},
        {":0500100001020304E1", "its length byte does not match its data"},
        {":0400100001020304E3", "wrong record checksum"},
    };
    // The string is shared by all calls, so each refusal has to overwrite the reason the one
    // before it left.
    for (const auto& [line, reason] : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parseHexRecord(line, &why));
        EXPECT_EQ(why, reason);
    }
}

// No value means the text is a complete image. Blank lines, extended addresses of zero and text
// after the end record are accepted; line numbers in the messages count from 1. Segment 1000 is
// refused because it stands for 0x1000 * 16 = 0x10000, the first address past 64 KiB.
TEST(HexRecordLine, AWholeImageEndsWithItsEndRecord) {
    const std::string data = ":0400100001020304E2\r\n";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {data + ":00000001FF\n", std::nullopt},
        {":020000040000FA\n\n" + data + ":00000001FF\nanything after the end\n", std::nullopt},
        {":020000020000FC\n" + data + ":00000001FF", std::nullopt},
        {data, "no end record"},
        {"", "no end record"},
        {data + "; a comment\n:00000001FF\n", "line 2: not a HEX record"},
        {data + ":0400000300001000E9\n:00000001FF\n", "line 2: record type 03"},
        {":020000021000EC\n" + data + ":00000001FF\n",
         "line 1: extended address 1000 beyond 64 KiB"},
        {":0100000400FB\n:00000001FF\n", "line 1: not a HEX record"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(wholeHexProblem(text), problem);
    }
}

} // namespace
} // namespace orvix
