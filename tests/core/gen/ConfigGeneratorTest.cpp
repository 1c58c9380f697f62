// The configuration generator's model: encoding the cells, the configuration area on the HEX
// record rows, loading and saving images, and the .con and Configuration.h texts.
#include "core/gen/ConfigGenerator.h"
#include "core/gen/GenTestSupport.h"
#include "core/util/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix::gen {
namespace {

namespace fs = std::filesystem;

// Most tests here load a small image, change cells or rows, call apply() and compare the rows or
// hexText() with records worked out by hand. A test that needs a generator builds its own, so no
// state passes between tests. This image has 16 bytes at 0x0000, 3 bytes at 0x0030 and the end
// record. A record's checksum is the two's complement of its byte sum: 03+00+30+00+02+33+7A gives
// E2, and 0x100 - 0xE2 is 1E.
constexpr const char* kTemplate = ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                  ":0300300002337A1E\n"
                                  ":00000001FF\n";

// The generator over a small template image instead of the built-in one.
ConfigGenerator fresh() {
    ConfigGenerator g;
    // Without this step the generator has no rows and apply() answers "HEX Open!!". Afterwards it
    // holds 67 rows: two data records, 64 blank configuration rows and the end record.
    g.loadTemplateText(kTemplate);
    return g;
}

// Returns the first row with this address, whatever its record type. The reference points into the
// generator's own rows, so inserting rows or loading another image can leave it dangling.
const HexRecordRow& rowAt(const ConfigGenerator& g, uint16_t address) {
    for (const auto& r : g.rows()) {
        if (rowAddress(r) == address) {
            return r;
        }
    }
    // Static because the function returns a reference, which must stay valid after the return.
    // ADD_FAILURE marks the test as failed but lets it run on, so callers compare against an empty
    // row instead of reading past the list.
    static const HexRecordRow none;
    ADD_FAILURE() << "no row at " << address;
    return none;
}

// Joining data and checksum lets one comparison catch a row whose data was written without its
// checksum being brought up to date.
std::string dataAndSum(const ConfigGenerator& g, uint16_t address) {
    const HexRecordRow& r = rowAt(g, address);
    return r.data + " " + r.checsum;
}

TEST(ConfigArea, BuiltInTemplateTakesTheConfiguration) {
    ConfigGenerator g;
    ASSERT_TRUE(g.loadTemplate());
    const std::string saved = g.hexText();
    // The blank configuration rows exist in memory but must not reach the saved text, so no record
    // from 0x3Cxx may show up before apply().
    EXPECT_EQ(saved.find(":103C"), std::string::npos);
    // The end record with its line feed is 12 characters long. Finding its first occurrence at
    // size - 12 proves both that it closes the text and that there is no second one.
    EXPECT_EQ(saved.find(":00000001FF\n"), saved.size() - 12);
    ASSERT_TRUE(g.apply().ok);
    EXPECT_NE(g.hexText().find("\n:103C0000080807020064C80000FFFFFFFFFFFFFF76\n"),
              std::string::npos);

    ConfigGenerator none;
    // A lookup that yields an empty span stands for a template that is absent: the load has to
    // fail and leave no rows, not even the blank area.
    EXPECT_FALSE(
        none.loadTemplate([](std::string_view, int) { return std::span<const unsigned char>{}; }));
    EXPECT_TRUE(none.rows().empty());
}

// GoogleTest does not allow TEST and TEST_F to share a suite name, so tests that need files use
// this fixture, with its dir and write(), and the others go under ConfigArea or ConfigText.
class ConfigFiles : public test::FolderTest {};

TEST(ConfigArea, BlankRowsAroundTheEndRecordOfTemplateAndFile) {
    // A blank row is sixteen FF bytes, which add up to 0xFF0. For 0x3C00 the sum is
    // 10+3C+00+00+FF0 = 0x103C, low byte 3C, so the checksum is C4; for 0x3FF0 the low byte is 2F,
    // which gives D1.
    EXPECT_EQ(blankConfigChecksum(0x3C00), 0xC4);
    EXPECT_EQ(blankConfigChecksum(0x3FF0), 0xD1);

    const ConfigGenerator g = fresh();
    // The area spans 0x3C00 to 0x3FFF, 0x400 bytes or 64 rows of 16. They go in before the end
    // record, so the indexes are 0 and 1 for the template's data, 2 to 65 for the area and 66 for
    // the end.
    ASSERT_EQ(g.rows().size(), 2u + 64u + 1u);
    EXPECT_EQ(g.rows()[1], (HexRecordRow{"03", "0030", "00", "02337A", "1E"}));
    EXPECT_EQ(g.rows()[2], (HexRecordRow{"10", "3C00", "00", std::string(32, 'F'), "C4"}));
    EXPECT_EQ(g.rows()[65].addr, "3FF0");
    EXPECT_EQ(g.rows()[66], (HexRecordRow{"00", "0000", "01", "", "FF"}));

    // Saving straight after loading writes the template's records and one end record only.
    EXPECT_EQ(g.hexText(), std::string(kTemplate));
}

// One record line with its checksum: length, address, type and data as written.
std::string record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    // The address counts as two separate bytes, high and low. The data must hold at most 255
    // bytes, since a larger length would print more than two digits and shift the fields after it.
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + strFormat("%02X%04X%02X", static_cast<unsigned>(data.size()),
                                       static_cast<unsigned>(address), static_cast<unsigned>(type));
    for (uint8_t b : data) {
        line += strFormat("%02X", static_cast<unsigned>(b));
        sum += b;
    }
    // The outer mask matters when the sum's low byte is 0: 0x100 - 0 would print as 100, three
    // digits, where the record needs 00. Example: sixteen 0x22 bytes at 0x3C40 sum to 0x2AC, so
    // the checksum is 0x54.
    return line + strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF) + "\n";
}

std::vector<uint8_t> bytes(std::size_t n, uint8_t value) {
    return std::vector<uint8_t>(n, value);
}

TEST_F(ConfigFiles, LoadHexKeepsAddressRecordsDataAndEndAndReportsProgress) {
    ConfigGenerator g = fresh();
    const std::string code = ":10000000000102030405060708090A0B0C0D0E0F78\n";
    const std::string ext = ":020000040000FA\n" + code + ":00000001FF\n";
    std::vector<int> permille;
    // Progress arrives in thousandths. The checks below need at least one report and 1000 as the
    // last one, but leave the number of steps between open.
    ASSERT_TRUE(g.loadHexFile(write("ext.hex", ext), [&](int p) { permille.push_back(p); }).ok);
    ASSERT_EQ(g.rows().size(), 2u + 64u + 1u);
    // The type 04 address record is kept as a row of its own, so the code moves to index 1 and the
    // area starts at index 2.
    EXPECT_EQ(g.rows()[0], (HexRecordRow{"02", "0000", "04", "0000", "FA"}));
    EXPECT_EQ(g.rows()[2].addr, "3C00");
    EXPECT_EQ(g.rows().back().type, "01");
    ASSERT_FALSE(permille.empty());
    EXPECT_EQ(permille.back(), 1000);
    // Saved as it was read: the address record, the code and one end record.
    EXPECT_EQ(g.hexText(), ext);
    ASSERT_TRUE(g.apply().ok);
    // The end record took the last 12 characters of ext, so the first configuration record must
    // now start exactly where the end record used to be, straight after the code.
    EXPECT_EQ(g.hexText().find(":103C0000080807020064C80000FFFFFFFFFFFFFF76\n"), ext.size() - 12);

    // Records above the first 64 KiB: the area stays below them, where its addresses mean what
    // they say, and "<<" fills it there.
    const std::string high = ":020000040001F9\n" + code;
    ASSERT_TRUE(
        g.loadHexFile(write("high.hex", ":020000040000FA\n" + code + high + ":00000001FF\n")).ok);
    ASSERT_TRUE(g.apply().ok);
    const std::string saved = g.hexText();
    const std::size_t area = saved.find(":103C0000");
    ASSERT_NE(area, std::string::npos);
    // The file's second address record moves what follows it to 0x10000 and up. An area placed
    // after that record would land at 0x13C00 instead of 0x3C00, so it has to come before it.
    EXPECT_LT(area, saved.find(high));
    EXPECT_TRUE(saved.ends_with(high + ":00000001FF\n")) << saved;

    // A file without a closing record keeps its data rows first, the area after them.
    const fs::path open = write("open.hex", ":0300300002337A1E\n");
    ASSERT_TRUE(g.loadHexFile(open).ok);
    // One data row and 64 area rows: no end record is made up in memory for a file that lacks one.
    ASSERT_EQ(g.rows().size(), 65u);
    EXPECT_EQ(g.rows().front().addr, "0030");
    EXPECT_EQ(g.rows().back().addr, "3FF0");

    // A stop before the first block leaves the rows as they were; a missing file too.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(g.loadHexFile(write("ext.hex", ext), {}, stop.get_token()).stopped);
    EXPECT_FALSE(g.loadHexFile(dir / "none.hex").ok);
    const fs::path huge = write("huge.hex", ":");
    fs::resize_file(huge, kConfigHexFileLimit + 1); // sparse: takes no room on disk
    // The file is one byte over the limit, and the message has to give the size as the reason, not
    // the content.
    const HexLoadOutcome big = g.loadHexFile(huge);
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("too large"), std::string::npos);
    // One check covers the stopped, the missing and the oversized load: 0030 is the first address
    // of open.hex, whereas ext.hex would have put 0000 here.
    EXPECT_EQ(g.rows().front().addr, "0030");
}

TEST_F(ConfigFiles, EmptyOrNonHexInputIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    // The "short" case announces 0x10 data bytes but carries two, and its sound first line does
    // not save the file. The binary text is built with an explicit length of 8 because it ends in
    // a NUL, and its literal is split because "\x7fE" would be read as one longer hex escape.
    const Case cases[] = {
        {"empty", "", "no HEX records"},
        {"blank lines", "\n\r\n  \n", "no HEX records"},
        {"text", "hello\n", "line 1 is not a HEX record"},
        {"colons", std::string(100, ':'), "line 1 is not a HEX record"},
        {"end record only", ":00000001FF\n", ""}, // a sound image, if an empty one
        {"bad digit", ":10000000000102030405060708090A0B0C0D0E0FXX\n",
         "line 1 is not a HEX record"},
        {"short", ":0300300002337A1E\n:10001000AABB\n", "line 2 is not a HEX record"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0",
                     8),
         "line 1 is not a HEX record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGenerator g = fresh();
        // The auto variable is a copy of the rows, not a reference to them, so the comparison
        // after the failed load really sets old against new.
        const auto before = g.rows();
        const fs::path file = write("in.hex", c.text);
        const HexLoadOutcome r = g.loadHexFile(file);
        // A case with no reason text is one that must load. It skips the refusal checks, which
        // would not hold for it.
        if (*c.why == '\0') {
            EXPECT_TRUE(r.ok) << r.error;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, file.string() + ": " + c.why);
        EXPECT_EQ(g.rows(), before);
    }
}

// "<<" writes four 16-byte records from the first 0x3C00 row on: rows that are anything else
// are refused and stay as they were, program code after them included.
TEST_F(ConfigFiles, ApplyRefusesAnAreaThatIsNotFourRecordsInARow) {
    const std::string code = record(0x0000, 0, bytes(16, 0x11));
    // The tail's record at 0x3C40 follows directly on the four configuration records, which end at
    // 0x3C3F. It is program code, and the first row lost if apply() counted rows without looking
    // at their addresses and lengths.
    const std::string tail = record(0x3C40, 0, bytes(16, 0x22)) + ":00000001FF\n";
    struct Case {
        const char* name;
        std::string image;
    };
    // Each image breaks the pattern in its own way. One 32-byte record fills two slots, so 0x3C40
    // is the next row; with 0x3C20 left out the fourth row is 0x3C40; with 8-byte records the
    // first four rows are 0x3C00, 0x3C08, 0x3C10 and 0x3C20.
    const Case cases[] = {
        {"one 32-byte record", code + record(0x3C00, 0, bytes(32, 0x33)) + tail},
        {"0x3C20 left out", code + record(0x3C00, 0, bytes(16, 1)) +
                                record(0x3C10, 0, bytes(16, 2)) + record(0x3C30, 0, bytes(16, 3)) +
                                tail},
        {"8-byte records", code + record(0x3C00, 0, bytes(8, 1)) + record(0x3C08, 0, bytes(8, 2)) +
                               record(0x3C10, 0, bytes(16, 3)) + record(0x3C20, 0, bytes(16, 4)) +
                               tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigGenerator g;
        ASSERT_TRUE(g.loadHexFile(write("in.hex", c.image)).ok);
        const auto before = g.rows();
        const ApplyResult r = g.apply();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, kConfigRowsMessage);
        EXPECT_EQ(g.rows(), before);
        // The refusal must come before the new values are stored, or values() would describe a
        // configuration that the rows do not hold.
        EXPECT_EQ(g.values(), initialConfigValues());
    }

    // The area's first record among the list's last rows.
    ConfigGenerator cut;
    // Two good rows and then the end of the list: apply() has to notice that the third and fourth
    // are not there instead of indexing past the vector.
    cut.setRows({blankConfigRow(0x3C00), blankConfigRow(0x3C10)});
    EXPECT_EQ(cut.apply().message, kConfigRowsMessage);
}

// Save HEX leaves out blank records only: every data byte 0xFF, whatever the case of its digits.
TEST(ConfigArea, OnlyRecordsOfNothingButFFAreLeftOut) {
    struct Case {
        std::string data;
        bool saved;
    };
    // The 18-byte and 32-byte cases that are kept differ from FF only after the first 16 bytes, so
    // looking at one line's worth is not enough. Four bytes of FF are kept although they are all
    // FF, because the record is shorter than 16 bytes.
    const Case cases[] = {
        {std::string(32, 'F'), false},
        {std::string(32, 'f'), false},
        {std::string(64, 'F'), false},
        {std::string(32, 'F') + "0102", true},
        {std::string(32, 'F') + std::string(30, 'F') + "00", true},
        {"00" + std::string(30, 'F'), true},
        {std::string(8, 'F'), true}, // shorter than a line: kept
    };
    for (const Case& c : cases) {
        ConfigGenerator g = fresh();
        // Two digits make one byte, so 32 characters give length 10 and 64 give 20. The checksum
        // "00" is a filler that the next call replaces.
        HexRecordRow row{strFormat("%02zX", c.data.size() / 2), "0100", "00", c.data, "00"};
        recomputeRowChecksum(row);
        g.rows().insert(g.rows().begin() + 1, row);
        const std::string line = ":" + row.length + row.addr + row.type + row.data + row.checsum;
        EXPECT_EQ(g.hexText().find(line) != std::string::npos, c.saved) << c.data;
    }
}

// The first record holds items 0 to 3 in one byte each (08 08 07 02), item 4 in two bytes with the
// high byte first (0064 is 100), items 5 to 7 in one byte each (C8 00 00) and seven FF as fill.
// Its sum is 0x88A, so the checksum is 76.
TEST(ConfigArea, DefaultsApplyToTheFourRecords) {
    ConfigGenerator g = fresh();
    ASSERT_TRUE(g.apply().ok);
    EXPECT_EQ(dataAndSum(g, 0x3C00), "080807020064C80000FFFFFFFFFFFFFF 76");
    EXPECT_EQ(dataAndSum(g, 0x3C10), "012C012C012C012C012C012C012C012C 3C");
    EXPECT_EQ(dataAndSum(g, 0x3C20), "00010203040506070001020304050607 5C");
    EXPECT_EQ(dataAndSum(g, 0x3C30), "AAFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF E9");
    EXPECT_EQ(dataAndSum(g, 0x3C40), std::string(32, 'F') + " 84");
    // apply() also keeps the encoded numbers, which values() returns: item 4 is 100 here, the same
    // number as the 0064 in the record.
    EXPECT_EQ(g.values()[4], 100u);
    EXPECT_EQ(g.values()[kMagicCodeItem], 0xAAu);

    // Saved: the template, the four records, one end record; blank records left out.
    const std::string text = g.hexText();
    EXPECT_NE(text.find(":103C00000808070200"), std::string::npos);
    EXPECT_EQ(text.find(":103C4000"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), ":00000001FF\n");

    // Clearing writes FF and the matching checksums back into the area. The rows are then blank
    // again, so saving leaves them out and gives the template text unchanged.
    g.clearConfig();
    EXPECT_EQ(dataAndSum(g, 0x3C00), std::string(32, 'F') + " C4");
    EXPECT_EQ(g.hexText(), std::string(kTemplate));
}

TEST(ConfigArea, EveryValueTakesItsItemsSize) {
    // Seven FF bytes fill the first record after its nine configuration bytes.
    const std::string ff7(14, 'F');
    // By default both port lists hold 0 to 7, so this string serves as the LED half when a touch
    // port changes and as the touch half when an LED port changes.
    const std::string led = "0001020304050607";
    struct Case {
        int item;
        const char* text;
        uint16_t record;
        std::string data;
    };
    // The same word takes the width of its item: TRUE is 0001 in item 4 but 01 in item 6. Filter
    // names turn into codes, not into their digit: TS0R_ is 01, TS3R_ is 0C and TS7R_ is 28. NONE
    // and 255 both encode a port as FF.
    const Case cases[] = {
        {4, "1000", 0x3C00, "0808070203E8C80000" + ff7},
        {4, "0x12C", 0x3C00, "08080702012CC80000" + ff7},
        {4, "TRUE", 0x3C00, "080807020001C80000" + ff7},
        {3, "TS3R_", 0x3C00, "0808070C0064C80000" + ff7},
        {3, "TS0R_", 0x3C00, "080807010064C80000" + ff7},
        {6, "TRUE", 0x3C00, "080807020064C80100" + ff7},
        {5, "0XFF", 0x3C00, "080807020064FF0000" + ff7},
        {8, "FALSE", 0x3C10, "0000012C012C012C012C012C012C012C"},
        {8, "TS7R_", 0x3C10, "0028012C012C012C012C012C012C012C"},
        {kFirstTouchPort + 5, "T S_NONE", 0x3C20, "0001020304FF0607" + led},
        {kFirstLedPort + 7, "LED_NONE", 0x3C20, led + "00010203040506FF"},
        {kFirstTouchPort, "T S_255", 0x3C20, "FF01020304050607" + led},
        {kMagicCodeItem, "0x55", 0x3C30, "55" + std::string(30, 'F')},
    };
    for (const Case& c : cases) {
        // A new generator per case keeps the other cells at their defaults, so the expected record
        // differs from the default one in the tested item alone.
        ConfigGenerator g = fresh();
        g.setCell(c.item, c.text);
        ASSERT_TRUE(g.apply().ok) << c.text;
        EXPECT_EQ(rowAt(g, c.record).data, c.data) << c.item << " " << c.text;
    }
}

TEST(ConfigArea, RefusedValuesChangeNothing) {
    struct Case {
        int item;
        const char* text;
        const char* message;
    };
    // The limits are tested one step outside: 65536 for two bytes, 256 for one. The 23-digit
    // number is beyond 64 bits and must still be reported as too large, not wrap round to
    // something that fits. Signs and trailing blanks are refused, and so are the filter digits 8
    // and 9.
    const Case cases[] = {
        {4, "abc", "TSENCT_VAL_MODE_0: \"abc\" is not a number"},
        {4, "", "TSENCT_VAL_MODE_0: \"\" is not a number"},
        {4, "65536", "TSENCT_VAL_MODE_0: \"65536\" does not fit in two bytes"},
        {4, "0x10000", "TSENCT_VAL_MODE_0: \"0x10000\" does not fit in two bytes"},
        {0, "256", "TS_CH_NUM: \"256\" does not fit in one byte"},
        {5, "0x1C8", "I2C_SLAVE_ID: \"0x1C8\" does not fit in one byte"},
        {5, "0x", "I2C_SLAVE_ID: \"0x\" is not a number"},
        {0, "-1", "TS_CH_NUM: \"-1\" is not a number"},
        {0, "8 ", "TS_CH_NUM: \"8 \" is not a number"},
        {0, "99999999999999999999999",
         "TS_CH_NUM: \"99999999999999999999999\" does not fit "
         "in one byte"},
        {3, "TS8R_", "TS_SR_DEFULT_MODE_0: \"TS8R_\" names no noise filter"},
        {3, "TS9R_", "TS_SR_DEFULT_MODE_0: \"TS9R_\" names no noise filter"},
        {3, "TSxR_", "TS_SR_DEFULT_MODE_0: \"TSxR_\" names no noise filter"},
        {17, "T S_x", "TS_CH0: \"T S_x\" is not a number"},
        {25, "LED_256", "LED_CH0: \"LED_256\" does not fit in one byte"},
        {26, "LED", "LED_CH1: \"LED\" is not a number"},
    };
    for (const Case& c : cases) {
        ConfigGenerator g = fresh();
        const auto before = g.rows();
        g.setCell(c.item, c.text);
        const ApplyResult r = g.apply();
        EXPECT_FALSE(r.ok) << c.text;
        // The result carries the item's index beside the message, so a caller can find the cell at
        // fault without parsing text.
        EXPECT_EQ(r.item, c.item);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(g.rows(), before) << c.text;
        EXPECT_EQ(g.values(), initialConfigValues());
    }

    ConfigGenerator none;
    const ApplyResult open = none.apply();
    EXPECT_FALSE(open.ok);
    EXPECT_EQ(open.message, "HEX Open!!");
}

TEST(ConfigArea, EditedRowsGetTheirChecksum) {
    ConfigGenerator g = fresh();
    g.rows()[1].checsum = "00";
    g.recomputeChecksum(1);
    EXPECT_EQ(g.rows()[1].checsum, "1E");
    g.rows()[1].data = "00";
    g.rows()[1].length = "01";
    // The sum uses the length field as it stands, so data and length have to be changed together
    // first: 01+00+30+00+00 is 31, and 0x100 - 0x31 is CF.
    g.recomputeChecksum(1);
    EXPECT_EQ(g.rows()[1].checsum, "CF");
    g.recomputeChecksum(9999); // past the end: nothing
}

TEST(ConfigText, ConLinesRoundTripAndUnknownNamesAreCounted) {
    ConfigCells cells = defaultConfigCells();
    cells[kFirstLedPort + 7] = "LED_NONE";
    const std::string text = conText(cells);
    // The title line takes 30 characters with its line feed and the first item 13, hence 43.
    EXPECT_EQ(text.substr(0, 43), ":: Touch Sensor Configuration\nTS_CH_NUM/8/\n");
    EXPECT_NE(text.find("\nTS_SR_DEFULT_MODE_0/TS2R_/\n"), std::string::npos);
    EXPECT_NE(text.find("\n:: Touch Channel Configuration\nTS_CH0/T S_0/\n"), std::string::npos);
    EXPECT_NE(text.find("\nTS_CH3/T S_3/\n"), std::string::npos);
    EXPECT_NE(text.find("\nLED_CH7/LED_NONE/\n:: END"), std::string::npos);
    EXPECT_TRUE(text.ends_with(":: END"));

    // Every cell of the three lists comes back.
    ConfigCells changed;
    // Each cell gets a different text, so two items swapped on the way out or in would show. Texts
    // such as "v0" also prove that readConText() does not ask for numbers; that check waits for
    // apply().
    for (int i = 0; i < kConfigItemCount; ++i) {
        changed[static_cast<std::size_t>(i)] = "v" + std::to_string(i);
    }
    ConfigCells back = defaultConfigCells();
    const ConLoadReport all = readConText(conText(changed), back);
    EXPECT_EQ(all.applied, kConfigItemCount);
    EXPECT_EQ(all.unknown, 0);
    EXPECT_EQ(back, changed);

    ConfigCells some = defaultConfigCells();
    const ConLoadReport r = readConText(
        ":: header\r\nTS_CH_NUM/4/\r\nts_ch_num/5/\nNOPE/1/\nno slash\n\nCH3_MAX/0x10\r\n"
        "LED_CH2/LED_NONE/trailing/",
        some);
    // Applied are TS_CH_NUM, CH3_MAX, which has no closing slash, and LED_CH2, whose text after
    // the second slash is dropped. Unknown are ts_ch_num, since case matters, NOPE and the line
    // without a slash. Lines starting with "::" and empty lines count as neither.
    EXPECT_EQ(r.applied, 3);
    EXPECT_EQ(r.unknown, 3);
    EXPECT_EQ(some[0], "4");
    EXPECT_EQ(some[11], "0x10");
    EXPECT_EQ(some[kFirstLedPort + 2], "LED_NONE");
}

TEST_F(ConfigFiles, ConFilesAreDatedAndLoadBack) {
    ConfigGenerator g;
    g.setCell(0, "4");
    std::string error;
    const fs::path saved = g.saveCon(dir, 1733931012, &error);
    ASSERT_FALSE(saved.empty()) << error;
    // The file goes into a folder of its own below dir, so dir is two levels up.
    EXPECT_EQ(saved.parent_path().parent_path(), dir);
    // Comparing the length and not the digits keeps the test independent of the machine's time
    // zone.
    EXPECT_EQ(saved.filename().string().size(), std::string("[241211_153012].con").size());
    EXPECT_TRUE(saved.parent_path().filename().string().ends_with("_"));

    ConfigGenerator other;
    ConLoadReport report;
    ASSERT_TRUE(other.loadCon(saved, &report, &error));
    EXPECT_EQ(other.cells(), g.cells());
    EXPECT_EQ(report.applied, kConfigItemCount);

    EXPECT_FALSE(other.loadCon(dir / "missing.con", &report, &error));
    EXPECT_FALSE(other.loadCon(dir, &report, &error));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadCon() reads it.
    std::ofstream(dir / "big.con") << std::string(kConFileLimit + 1, 'x');
    EXPECT_FALSE(other.loadCon(dir / "big.con", &report, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
}

// A value with a control character would break the .con line or the #define it goes into: every
// writer and the loader refuse it and name the item; nothing is written or changed.
TEST_F(ConfigFiles, ControlCharactersInValuesAreRefusedByName) {
    struct Case {
        int item;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {0, "TRUE\n#define X 1", "TS_CH_NUM: the value holds a control character (0x0A)"},
        {3, "TS2\rR_", "TS_SR_DEFULT_MODE_0: the value holds a control character (0x0D)"},
        {5, "0xC8\t", "I2C_SLAVE_ID: the value holds a control character (0x09)"},
        {kFirstLedPort + 1, "LED_\x7f", "LED_CH1: the value holds a control character (0x7F)"},
        {kMagicCodeItem, std::string("0xAA\0", 5),
         "MAGIC_CODE: the value holds a control character (0x00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ConfigGenerator g = fresh();
        const auto rows = g.rows();
        // setCell() takes the text as it is. The refusal comes later, when the cell is to be
        // encoded or written.
        g.setCell(c.item, c.text);
        const ApplyResult applied = g.apply();
        EXPECT_FALSE(applied.ok);
        EXPECT_EQ(applied.item, c.item);
        EXPECT_EQ(applied.message, c.message);
        EXPECT_EQ(g.rows(), rows);

        std::string error;
        EXPECT_FALSE(g.writeCon(dir / "out.con", &error));
        // writeCon() puts the path before the message, while saveCon() below gives the message
        // alone, as its file name does not exist yet for the caller.
        EXPECT_EQ(error, (dir / "out.con").string() + ": " + c.message);
        EXPECT_FALSE(fs::exists(dir / "out.con"));
        EXPECT_TRUE(g.saveCon(dir / "dated", 1733931012, &error).empty());
        EXPECT_EQ(error, c.message);
        // The values have to be checked before the folder is made, or a refused save would leave
        // an empty one behind.
        EXPECT_FALSE(fs::exists(dir / "dated"));
        const ProjectWriteResult sources =
            g.writeSources(dir / "src", 1733931012, [](std::string_view, int) {
                // Each template is found and not empty, so the cell's value is the one reason left
                // for writeSources() to fail. The array is static because the returned span points
                // into it after the lambda has ended.
                static const unsigned char t[] = "x";
                return std::span<const unsigned char>(t, 1);
            });
        EXPECT_FALSE(sources.ok);
        EXPECT_EQ(sources.error, c.message);
        EXPECT_FALSE(fs::exists(dir / "src"));

        // The same value in a .con file: the file is refused whole, the cells stay. (A line feed
        // there only ends the line.)
        if (c.text.find('\n') != std::string::npos) {
            continue;
        }
        const std::string name = kConfigItems[static_cast<std::size_t>(c.item)].name;
        const fs::path con = write("in.con", ":: Touch Sensor Configuration\nTS_CH_NUM/4/\n" +
                                                 name + "/" + c.text + "/\n:: END");
        ConfigGenerator loaded;
        ConLoadReport report;
        EXPECT_FALSE(loaded.loadCon(con, &report, &error));
        EXPECT_EQ(error, con.string() + ": line 3: " + c.message);
        EXPECT_EQ(report.refused, 1);
        EXPECT_EQ(loaded.cells(), defaultConfigCells());
    }
}

TEST(ConfigText, ChannelRowsInUseFollowTheirCount) {
    ConfigCells cells = defaultConfigCells();
    // Cell 0 counts the touch rows and cell 1 the LED rows. A count that is not a number puts no
    // row in use, so "x" turns off the whole LED list.
    cells[0] = "4";
    cells[1] = "x";
    for (int n = 0; n < kPortsPerList; ++n) {
        EXPECT_EQ(portInUse(cells, kFirstTouchPort + n), n < 4) << n;
        EXPECT_FALSE(portInUse(cells, kFirstLedPort + n)) << n;
    }
    cells[1] = "8";
    EXPECT_TRUE(portInUse(cells, kFirstLedPort + 7));
    // Item 0 is a count, not a port, so it is never reported as a port in use.
    EXPECT_FALSE(portInUse(cells, 0));
}

TEST(ConfigText, HeaderLines) {
    ConfigCells cells = defaultConfigCells();
    cells[kFirstTouchPort + 5] = "T S_NONE";
    const std::string h = configurationHeaderText(cells);
    // Counts, addresses and words are copied as typed, while port names become two-digit hex: item
    // 20 holds "T S_3" and gives 0x03. Each line ends in CR LF.
    EXPECT_EQ(configurationHeaderLine(0, cells[0]), "#define CON_TS_CH_NUM\t 8\r\n");
    EXPECT_EQ(configurationHeaderLine(5, cells[5]), "#define CON_I2C_SLAVE_ID\t 0xC8\r\n");
    EXPECT_EQ(configurationHeaderLine(7, cells[7]), "#define CON_LED_PWM\t FALSE\r\n");
    EXPECT_EQ(configurationHeaderLine(20, cells[20]), "#define CON_TS_CH3\t 0x03\r\n");
    EXPECT_NE(h.find("#define CON_TS_CH5\t 0xFF\r\n"), std::string::npos);
    EXPECT_NE(h.find("#define CON_LED_CH7\t 0x07\r\n\n"), std::string::npos);
    EXPECT_TRUE(h.starts_with("#define CON_TS_CH_NUM\t 8\r\n#define CON_LED_CH_NUM"));
    // One line feed for each item plus the bare one after LED_CH7, so nothing else may add a blank
    // line.
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), kConfigItemCount + 1);
}

} // namespace
} // namespace orvix::gen
