#include "core/flash/HexRecordRows.h"
#include "core/flash/FlashImage.h"
#include "core/flash/FlashTestFiles.h"
#include "core/flash/IspFunctionFlow.h"
#include "core/util/Format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvix {
namespace {

using test::FlashTempDir;
using Rows = std::vector<HexRecordRow>;

const HexRecordRow kEndRow{"00", "0000", "01", "", "FF"};

TEST(HexRecordRows, RowsFromHexEndWithTheFirstNonDataRecord) {
    FlashTempDir dir;
    Rows rows;
    ASSERT_TRUE(LoadRowsFromHex(
        dir.write("a.hex", ":0400100001020304E2\r\n:00000001FF\r\n:0400200001020304D2\n"), rows));
    EXPECT_EQ(rows, (Rows{{"04", "0010", "00", "01020304", "E2"}, kEndRow}));

    // Without an end record the last data record is the last row.
    rows.clear();
    ASSERT_TRUE(LoadRowsFromHex(dir.write("b.hex", ":0400100001020304E2\n:01002000AB34"), rows));
    EXPECT_EQ(rows,
              (Rows{{"04", "0010", "00", "01020304", "E2"}, {"01", "0020", "00", "AB", "34"}}));

    // Any other record type also ends the list; its next two characters are its checksum.
    rows.clear();
    ASSERT_TRUE(
        LoadRowsFromHex(dir.write("c.hex", ":020000040001F9\n:0400100001020304E2\n"), rows));
    EXPECT_EQ(rows, (Rows{{"02", "0000", "04", "", "00"}}));

    // An unopenable file adds nothing to what is there.
    EXPECT_FALSE(LoadRowsFromHex(dir.path() / "missing.hex", rows));
    EXPECT_EQ(rows.size(), 1u);
}

TEST(HexRecordRows, RowsFromDmHoldEightWordsWithAnIntelChecksum) {
    FlashTempDir dir;
    std::string text;
    for (int k = 0; k < 10; ++k) {
        text += strFormat("S10510%02X%02X%02X00\n", k, 0x10 + k, 0xA0 + k);
    }
    text += "S1041020FFFF\n"; // count 4: dropped
    text += "S9030000FC\n";
    text += "S1051030111100\n"; // after the end record: not read
    Rows rows;
    ASSERT_TRUE(LoadRowsFromDm(dir.write("a.DM", text), rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].length, "10");
    EXPECT_EQ(rows[0].addr, "1000");
    EXPECT_EQ(rows[0].type, "00");
    EXPECT_EQ(rows[0].data, "10A011A112A213A314A415A516A617A7");
    // The row is a valid Intel HEX record: all its bytes sum to 0.
    uint32_t sum = 0x10 + 0x10 + 0x00;
    for (int k = 0; k < 8; ++k) {
        sum += 0x10 + k + 0xA0 + k;
    }
    EXPECT_EQ(rows[0].checsum, strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF));
    // A short last row keeps its words and describes them in length and checksum.
    EXPECT_EQ(
        rows[1],
        (HexRecordRow{
            "04", "1008", "00", "18A819A9",
            strFormat("%02X", (0x100 - ((0x04 + 0x10 + 0x08 + 0x18 + 0xA8 + 0x19 + 0xA9) & 0xFF)) &
                                  0xFF)}));
    EXPECT_EQ(rows[2], kEndRow);

    rows.clear();
    EXPECT_FALSE(LoadRowsFromDm(dir.path() / "missing.DM", rows));
    EXPECT_TRUE(rows.empty());
}

// A row is one record of consecutive words, so a word after a gap, or one that opens no
// eight-word boundary, starts a row at its own address instead of landing beside the last word.
TEST(HexRecordRows, DmWordsAfterAGapKeepTheirOwnAddresses) {
    const auto word = [](uint32_t w, uint32_t value) {
        return strFormat("S105%02X%02X%02X%02X00\n", w >> 8, w & 0xFF, value >> 8, value & 0xFF);
    };
    const auto row = [](uint32_t w, const std::string& data) {
        uint32_t sum = (w >> 8) + (w & 0xFF) + static_cast<uint32_t>(data.size() / 2);
        for (size_t i = 0; i < data.size(); i += 2) {
            sum += static_cast<uint32_t>(std::stoul(data.substr(i, 2), nullptr, 16));
        }
        return HexRecordRow{strFormat("%02X", static_cast<unsigned>(data.size() / 2)),
                            strFormat("%04X", w), "00", data,
                            strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF)};
    };
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> words;
        Rows rows;
        uint32_t gap; // a word no record names
    };
    const Case cases[] = {
        {{{0x1000, 0x1111}, {0x1001, 0x2222}, {0x1003, 0x4444}},
         {row(0x1000, "11112222"), row(0x1003, "4444")},
         0x1002},
        {{{0x1005, 0xABCD}, {0x1006, 0x0102}, {0x1008, 0x0304}},
         {row(0x1005, "ABCD0102"), row(0x1008, "0304")},
         0x1007},
        {{{0x1007, 0x0A0B}, {0x1008, 0x0C0D}}, {row(0x1007, "0A0B"), row(0x1008, "0C0D")}, 0x1006},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& [w, v] : c.words) {
            text += word(w, v);
        }
        Rows rows;
        RowsFromDmText(text, rows);
        EXPECT_EQ(rows, c.rows) << text;

        // The image puts every word at its own address too.
        auto image = std::make_unique<FlashImage>();
        LoadDmText(text, *image, chipModelAt(*chipModelIndex("ZQ900")));
        for (const auto& [w, v] : c.words) {
            EXPECT_EQ(image->word(w), v) << strFormat("%04X", w);
        }
        EXPECT_EQ(image->word(c.gap), 0xFFFF);
    }
}

TEST(HexRecordRows, SaveRowsAddsAnEndRecordOnlyAfterADataOrInformationRow) {
    FlashTempDir dir;
    const std::time_t when = 1765584000; // a fixed local time for the file name
    std::tm local{};
    localtime_r(&when, &local);
    char day[32], name[64];
    std::strftime(day, sizeof day, "%y%m%d_", &local);
    std::strftime(name, sizeof name, "[%y%m%d_%H%M%S].hex", &local);

    const Rows data{{"04", "0010", "00", "01020304", "E2"}};
    const auto path = SaveRowsAsHex(data, dir.path(), when);
    EXPECT_EQ(path, dir.path() / day / name);
    EXPECT_EQ(FlashTempDir::read(path), ":0400100001020304E2\n:00000001FF\n");

    Rows withEnd = data;
    withEnd.push_back(kEndRow);
    EXPECT_EQ(RowsHexText(withEnd), ":0400100001020304E2\n:00000001FF\n");
    EXPECT_EQ(RowsHexText({{"01", "FFFE", "IN", "5A", ""}}), ":01FFFEIN5A\n:00000001FF\n");
    EXPECT_EQ(RowsHexText({}), ":00000001FF\n");

    // A day folder that is already there is not reused: the next save takes a new one, so
    // nothing planted in the old folder is written through. A folder that cannot be made gives
    // no path.
    EXPECT_EQ(SaveRowsAsHex(data, dir.path(), when), dir.path() / (std::string(day) + "-2") / name);
    EXPECT_EQ(FlashTempDir::read(path), ":0400100001020304E2\n:00000001FF\n");
    const auto blocked = dir.write("file", "x");
    EXPECT_TRUE(SaveRowsAsHex(data, blocked, when).empty());
}

// The lists the ISP window's reads make come back from their saved file row for row, followed
// by the end record the file closes with; information and judgement rows keep their types and
// texts, so none of them turns into flash data at the area's address.
TEST(HexRecordRows, SavedReadListsOpenAsTheyWereSaved) {
    const ChipModel& zq710 = chipModelAt(*chipModelIndex("ZQ710"));
    const ChipModel& zq52h = chipModelAt(*chipModelIndex("ZQ5.2H"));
    Rows con = {{"08", "FF00", "IN", "FF FF 3C C3 71 8E FF FF ", ""},
                {"08", "FFF8", "IN", "FF FF FF FF FF FF 5A A5 ", ""}};
    for (auto& r : conJudgementRows(zq710, {0x3C, 0xC3, 0x71, 0x11, 0x5A, 0xA5})) {
        con.push_back(r);
    }
    Rows conRingCon = {{"08", "1000", "IN", "01 02 03 04 05 06 07 08 ", ""}};
    for (auto& r : conJudgementRows(zq52h, {0x61, 0x9E, 0x52, 0xAD, 0x5A, 0xA5})) {
        conRingCon.push_back(r);
    }
    const Rows lists[] = {
        // Read
        {{"10", "0000", "00", "00112233445566778899AABBCCDDEEFF", "F8"},
         {"10", "0010", "00", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "E0"}},
        // CON Read, also the judgement rows of the ring-oscillator chip and their colons
        con,
        conRingCon,
        // All Read, the last row cut short by a read that was not answered
        {{"10", "FF00", "INR", "FFFF3CC3718EFFFFFFFFFFFFFFFFFFFF", "7B"},
         {"10", "FFF0", "INR", "FFFF1234", "AB"},
         {"10", "FFF8", "INR", "", "E9"}},
    };
    for (const Rows& list : lists) {
        const std::string text = RowsHexText(list);
        SCOPED_TRACE(text);
        Rows expected = list;
        expected.push_back(kEndRow);
        Rows rows;
        RowsFromHexText(text, rows);
        EXPECT_EQ(rows, expected);

        // The same file edited on a system with CR LF line ends.
        std::string crlf;
        for (char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        rows.clear();
        RowsFromHexText(crlf, rows);
        EXPECT_EQ(rows, expected);

        // Only real data rows may be written to the flash.
        for (const auto& r : rows) {
            const auto w = writeRequestFor(r.type, r.length, r.addr, r.data, rows);
            EXPECT_EQ(w.mode == IspWriteMode::Flash, r.type == "00") << r.type << " " << r.addr;
        }
    }

    // Through the file Save writes.
    FlashTempDir dir;
    Rows rows;
    ASSERT_TRUE(LoadRowsFromHex(SaveRowsAsHex(con, dir.path()), rows));
    ASSERT_EQ(rows.size(), con.size() + 1);
    EXPECT_TRUE(std::equal(con.begin(), con.end(), rows.begin()));
}

// srec_cat, an independent Intel HEX implementation, must read our files as the same bytes.
class SrecCatTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("test -x /usr/bin/srec_cat") != 0) {
            GTEST_FAIL() << "srec_cat not installed (Debian package srecord)";
        }
    }
    // The file as srec_cat reads it, from address 0 to `size` with gaps as 0xFF.
    std::vector<uint8_t> srecBytes(const std::filesystem::path& hex, uint32_t size) {
        const auto bin = dir.path() / "out.bin";
        const std::string cmd = "/usr/bin/srec_cat '" + hex.string() + "' -intel -fill 0xFF 0 " +
                                std::to_string(size) + " -o '" + bin.string() + "' -binary";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string text = FlashTempDir::read(bin);
        return {text.begin(), text.end()};
    }
    FlashTempDir dir;
};

TEST_F(SrecCatTest, ReadsWriteImageHexAsTheSameBytes) {
    auto image = std::make_unique<FlashImage>();
    for (uint32_t a = 0; a < 0x10100; a += 3) {
        image->bytes[a] = static_cast<uint8_t>(a ^ (a >> 8));
    }
    const auto path = dir.path() / "image.hex";
    ASSERT_TRUE(WriteImageHex(*image, path));
    const auto bytes = srecBytes(path, 0x10200);
    ASSERT_EQ(bytes.size(), 0x10200u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image->bytes.begin()));
}

TEST_F(SrecCatTest, ReadsSavedRowsAsTheSameBytes) {
    auto image = std::make_unique<FlashImage>();
    for (uint32_t a = 0x100; a < 0x900; ++a) {
        image->bytes[a] = static_cast<uint8_t>(a * 7);
    }
    const auto source = dir.path() / "src.hex";
    ASSERT_TRUE(WriteImageHex(*image, source));
    Rows rows;
    ASSERT_TRUE(LoadRowsFromHex(source, rows));
    const auto saved = SaveRowsAsHex(rows, dir.path());
    ASSERT_FALSE(saved.empty());
    const auto bytes = srecBytes(saved, 0x1000);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image->bytes.begin()));

    // A row from a DM file saved as HEX carries its words at its word address.
    std::string dm;
    for (int k = 0; k < 8; ++k) {
        dm += strFormat("S10510%02X%02X%02X00\n", k, k, 0x80 + k);
    }
    Rows wordRows;
    ASSERT_TRUE(LoadRowsFromDm(dir.write("w.DM", dm + "S9030000FC\n"), wordRows));
    const auto wordFile = SaveRowsAsHex(wordRows, dir.path() / "w");
    const auto words = srecBytes(wordFile, 0x1020);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(words[0x1000 + 2 * k], k);
        EXPECT_EQ(words[0x1000 + 2 * k + 1], 0x80 + k);
    }
}

} // namespace
} // namespace orvix
