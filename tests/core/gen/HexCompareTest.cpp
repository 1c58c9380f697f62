#include "core/gen/HexCompare.h"

#include "core/gen/GenTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvix::gen {
namespace {

namespace fs = std::filesystem;

// A 16-byte record at `address` holding `fill`, with its checksum.
std::string line16(uint32_t address, uint8_t fill, int checksumDelta = 0) {
    unsigned sum = 0x10 + (address >> 8 & 0xFF) + (address & 0xFF) + 16u * fill;
    char buf[64];
    std::string s = ":10";
    std::snprintf(buf, sizeof buf, "%04X00", address & 0xFFFF);
    s += buf;
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", fill);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF) + checksumDelta) & 0xFF);
    return s + buf;
}

const std::string kEnd = ":00000001FF\r\n";

CompareResult compareTexts(const std::string& a, const std::string& b, bool differingOnly) {
    HexLineTable t1 = HexLineTable::fromText(a);
    HexLineTable t2 = HexLineTable::fromText(b);
    reduceTables(t1, t2, differingOnly);
    return compareTables(t1, t2);
}

TEST(HexCompare, SlotHoldsTheRecordAsItStands) {
    const HexLineTable t = HexLineTable::fromText(":0300300002337A1E\r\n" + kEnd);
    ASSERT_EQ(t.lines().size(), 2u);
    const Slot* s = t.find(0x003);
    ASSERT_NE(s, nullptr);
    const Slot expected = {0x03, 0x00, 0x30, 0x00, 0x02, 0x33, 0x7A, 0x1E, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(*s, expected);
    const Slot* end = t.find(kEndLineKey);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ((*end)[3], 0x01);
    EXPECT_EQ((*end)[4], 0xFF);
}

TEST(HexCompare, IdenticalFiles) {
    const std::string text = line16(0x0000, 0x12) + line16(0x0010, 0x34) + kEnd;
    const CompareResult all = compareTexts(text, text, false);
    ASSERT_EQ(all.rows.size(), 3u);
    for (const CompareRow& r : all.rows) {
        EXPECT_FALSE(r.differs);
    }
    EXPECT_TRUE(all.results.empty());
    EXPECT_TRUE(compareTexts(text, text, true).rows.empty()) << "the end records are equal too";
}

TEST(HexCompare, LineOnlyInFileTwo) {
    const std::string base = line16(0x0000, 0x12) + kEnd;
    // Sixteen 0xFF bytes count as a missing line.
    const CompareResult blank =
        compareTexts(base, line16(0x0000, 0x12) + line16(0x3C00, 0xFF) + kEnd, false);
    EXPECT_EQ(blank.rows.size(), 2u);
    EXPECT_TRUE(blank.results.empty());

    const CompareResult data =
        compareTexts(base, line16(0x0000, 0x12) + line16(0x3C00, 0x55) + kEnd, false);
    ASSERT_EQ(data.rows.size(), 3u);
    const CompareRow& row = data.rows[1];
    EXPECT_FALSE(row.has1);
    EXPECT_TRUE(row.differs);
    EXPECT_EQ(row.cellText(0, 0), "");
    EXPECT_EQ(row.cellText(1, 4), "55");
    EXPECT_FALSE(row.cellMarked(0, 4));
    EXPECT_TRUE(row.cellMarked(1, 4));
    ASSERT_EQ(data.results.size(), 1u);
    EXPECT_EQ(data.results[0].index, "0001");
    EXPECT_EQ(data.results[0].line, "0001");
    EXPECT_EQ(data.results[0].address, "0x3C00");
}

TEST(HexCompare, ChecksumOnlyDifference) {
    const std::string a = line16(0x0100, 0x20) + kEnd;
    const std::string b = line16(0x0100, 0x20, 1) + kEnd;
    const CompareResult r = compareTexts(a, b, false);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_TRUE(r.rows[0].differs);
    for (int j = 0; j < kSlotBytes; ++j) {
        EXPECT_EQ(r.rows[0].cellMarked(0, j), j == 20) << j;
        EXPECT_EQ(r.rows[0].cellMarked(1, j), j == 20) << j;
    }
    EXPECT_EQ(r.results.at(0).address, "0x0100");
    EXPECT_TRUE(compareTexts(a, b, true).rows.empty()) << "the reduction compares bytes 4 to 19";
}

// Faults in a file that is still compared: each is a warning with the line of its record, and a
// record cut short by its line end does not take the next line's record with it.
TEST(HexCompare, FaultyRecordsAreWarnedAboutByLine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"checksum",
         line16(0x0000, 0x12) + line16(0x0100, 0x20, 1) + kEnd,
         {"line 2: record checksum error (0xF0 written, 0xEF computed)"}},
        {"end record checksum",
         line16(0x0000, 0x12) + ":00000001FE\n",
         {"line 2: record checksum error (0xFE written, 0xFF computed)"}},
        {"cut by its line end",
         ":10001000AABB\r\n" + line16(0x0020, 0x33) + kEnd,
         {"line 1: truncated record (6 of 21 bytes)"}},
        {"cut by the next record",
         ":1000100:" + line16(0x0020, 0x33).substr(1) + kEnd,
         {"line 1: truncated record"}},
        {"cut by the end of the text",
         line16(0x0000, 0x12) + "\n:10003000",
         {"line 3: truncated record (4 of 21 bytes)"}},
        {"same line twice",
         line16(0x0000, 0x12) + line16(0x0010, 0x34) + line16(0x0000, 0x56) + kEnd,
         {"line 3: address 0x0000 written twice (first on line 1)"}},
        {"overlapping part",
         line16(0x0000, 0x12) + ":04000C00AABBCCDDE2\n" + kEnd,
         {"line 2: address 0x000C written twice (first on line 1)"}},
        {"above 64 KiB",
         ":020000040001F9\n" + line16(0x0000, 0x12) + line16(0x0000, 0x12) + kEnd,
         {"line 3: address 0x00010000 written twice (first on line 2)"}},
        {"sound", line16(0x0000, 0x12) + ":08001000AAAAAAAAAAAAAAAA98\n" + kEnd, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HexLineTable t = HexLineTable::fromText(c.text);
        std::vector<std::string> seen;
        for (const HexWarning& w : t.warnings()) {
            seen.push_back(w.message);
            EXPECT_EQ(w.message.rfind("line " + std::to_string(w.line) + ": ", 0), 0u);
        }
        EXPECT_EQ(seen, c.warnings);
    }

    // The record after a cut one is read whole.
    const HexLineTable cut = HexLineTable::fromText(":10001000AABB\n" + line16(0x0020, 0x33));
    ASSERT_NE(cut.find(0x002), nullptr);
    EXPECT_EQ((*cut.find(0x002))[4], 0x33);
    EXPECT_EQ((*cut.find(0x002))[20], (*HexLineTable::fromText(line16(0x0020, 0x33)).find(2))[20]);

    // An aligned half after an unaligned one keeps the other half.
    const HexLineTable halves =
        HexLineTable::fromText(":08000800121212121212121260\n:08000000343434343434343458\n");
    ASSERT_NE(halves.find(0), nullptr);
    EXPECT_EQ((*halves.find(0))[4], 0x34);
    EXPECT_EQ((*halves.find(0))[4 + 8], 0x12);
    EXPECT_TRUE(halves.warnings().empty());

    // A file of faults keeps a bounded list.
    std::string many;
    for (size_t k = 0; k < kMaxWarnings + 5; ++k) {
        many += ":10\n";
    }
    const HexLineTable bounded = HexLineTable::fromText(many);
    EXPECT_EQ(bounded.warnings().size(), kMaxWarnings);
    EXPECT_EQ(bounded.warningsLeftOut(), 5u);
}

TEST(HexCompare, LongUnalignedAndExtendedRecordsSplitIntoLines) {
    // One 32-byte record equals two 16-byte records with correct checksums.
    std::string longRec = ":20000000";
    for (int i = 0; i < 32; ++i) {
        longRec += "AB";
    }
    longRec += "00\n";
    const std::string two = line16(0x0000, 0xAB) + line16(0x0010, 0xAB) + kEnd;
    const CompareResult same = compareTexts(longRec + kEnd, two, false);
    EXPECT_EQ(same.rows.size(), 3u);
    EXPECT_TRUE(same.results.empty());

    // Two 8-byte halves at 0x0000 and 0x0008 merge into one line.
    const std::string halves = ":0800000012121212121212129E\n:08000800121212121212121296\n";
    EXPECT_TRUE(compareTexts(halves + kEnd, line16(0x0000, 0x12) + kEnd, false).results.empty());

    // A record crossing two lines fills the end of one and the start of the next.
    const HexLineTable t = HexLineTable::fromText(":04000E00010203040000\n");
    ASSERT_NE(t.find(0), nullptr);
    ASSERT_NE(t.find(1), nullptr);
    EXPECT_EQ((*t.find(0))[0], 16);
    EXPECT_EQ((*t.find(0))[4 + 14], 0x01);
    EXPECT_EQ((*t.find(1))[0], 2);
    EXPECT_EQ((*t.find(1))[5], 0x04);

    // An extended linear address moves the following records instead of ending the file.
    const std::string high = ":020000040001F9\n" + line16(0x0000, 0x77) + kEnd;
    const CompareResult ext = compareTexts(line16(0x0000, 0x77) + kEnd, high, false);
    ASSERT_EQ(ext.rows.size(), 3u);
    ASSERT_EQ(ext.results.size(), 2u);
    EXPECT_EQ(ext.results[0].address, "0x0000");
    EXPECT_EQ(ext.results[1].address, "0x00010000");
}

// 16-byte records at full 32-bit addresses in the order given, with an extended linear address
// record wherever the upper half changes, and the end record.
std::string image(const std::vector<std::pair<uint32_t, uint8_t>>& lines) {
    std::string s;
    uint32_t upper = 0;
    for (const auto& [address, fill] : lines) {
        if (address >> 16 != upper) {
            upper = address >> 16;
            char buf[32];
            std::snprintf(buf, sizeof buf, ":02000004%04X%02X\n", upper,
                          (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
            s += buf;
        }
        s += line16(address, fill);
    }
    return s + kEnd;
}

// However the records of a file are ordered, its table is the one of the same lines written in
// ascending order, the last write of a line winning; and the two compare as equal.
TEST(HexCompare, LinesInAnyOrderReadAsInOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::string ordered;
    };
    std::vector<std::pair<uint32_t, uint8_t>> up;
    std::vector<std::pair<uint32_t, uint8_t>> down;
    for (uint32_t a = 0; a < 0x20000; a += 16) {
        up.emplace_back(a, static_cast<uint8_t>(a >> 4));
    }
    down.assign(up.rbegin(), up.rend());
    std::vector<std::pair<uint32_t, uint8_t>> shuffled = up;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::string merged = ":04000E00010203040000\n";
    const Case cases[] = {
        {"descending over 128 KiB", image(down), image(up)},
        {"shuffled over 128 KiB", image(shuffled), image(up)},
        {"a line written again after a lower one",
         image({{0x20, 0x11}, {0x10, 0x22}, {0x20, 0x33}}), image({{0x10, 0x22}, {0x20, 0x33}})},
        {"a split record merging into lines read before it",
         line16(0x0010, 0x44) + line16(0x0000, 0x55) + merged + kEnd,
         line16(0x0000, 0x55) + line16(0x0010, 0x44) + merged + kEnd},
        {"a high line before a low one", image({{0x10000, 0x66}, {0x0000, 0x77}}),
         image({{0x0000, 0x77}, {0x10000, 0x66}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end record ends the file: its lines are in order without finish().
        HexLineTable t;
        EXPECT_FALSE(t.feed(c.text));
        const HexLineTable::Lines& lines = t.lines();
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                                   [](const auto& x, const auto& y) { return x.first < y.first; }));
        EXPECT_EQ(lines, HexLineTable::fromText(c.ordered).lines());
        for (const auto& [key, slot] : lines) {
            ASSERT_EQ(t.find(key), &slot);
        }
        const CompareResult r = compareTexts(c.text, c.ordered, false);
        EXPECT_EQ(r.rows.size(), lines.size());
        EXPECT_TRUE(r.results.empty());
        EXPECT_TRUE(compareTexts(c.text, c.ordered, true).rows.empty());
    }
}

using HexCompareFiles = test::FolderTest;

// Whether the files differ is asked of whole lines, checksums included, also when "!=" leaves a
// line out of the list because its data bytes are equal.
TEST_F(HexCompareFiles, FilesDifferWhateverTheListShows) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        bool differingOnly;
        bool differ;
        size_t listed;
        size_t hidden;
    };
    const std::string base = line16(0x0100, 0x20) + kEnd;
    const Case cases[] = {
        {"same", base, base, true, false, 0, 0},
        {"checksum only, all lines", base, line16(0x0100, 0x20, 1) + kEnd, false, true, 1, 0},
        {"checksum only, !=", base, line16(0x0100, 0x20, 1) + kEnd, true, true, 0, 1},
        // The end record's slot holds its checksum among the data bytes: listed.
        {"end record checksum, !=", base, line16(0x0100, 0x20) + ":00000001FE\n", true, true, 1, 0},
        {"blank line against none", base, line16(0x0100, 0x20) + line16(0x3C00, 0xFF) + kEnd, true,
         false, 0, 0},
        {"data, !=", base, line16(0x0100, 0x21) + kEnd, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompareOutcome o =
            runHexCompare(write("a.hex", c.a), write("b.hex", c.b), c.differingOnly);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.differ, c.differ);
        EXPECT_EQ(o.result.results.size(), c.listed);
        EXPECT_EQ(o.hiddenDifferences, c.hidden);
    }
}

TEST_F(HexCompareFiles, ErrorsNameTheFileAndWarningsTheirFile) {
    const fs::path a = write("a.hex", line16(0, 1) + kEnd);
    const CompareOutcome missing = runHexCompare(a, dir / "none.hex", false);
    EXPECT_EQ(missing.error, kMsgHex2Missing);
    EXPECT_EQ(missing.fileError, (dir / "none.hex").string() + ": No such file or directory");
    EXPECT_EQ(runHexCompare(dir, a, false).fileError, dir.string() + ": is a directory");

    const fs::path bad = write("bad.hex", line16(0, 1) + line16(0x10, 2, 3) + kEnd);
    const CompareOutcome warned = runHexCompare(a, bad, false);
    ASSERT_TRUE(warned.ok);
    ASSERT_EQ(warned.warnings.size(), 1u);
    EXPECT_EQ(warned.warnings[0].file, 2);
    EXPECT_EQ(warned.warnings[0].warning.kind, HexWarningKind::Checksum);
    EXPECT_EQ(warned.warnings[0].warning.line, 2u);
}

TEST_F(HexCompareFiles, MissingFilesStepsAndStop) {
    const fs::path a = write("a.hex", line16(0, 1) + kEnd);
    EXPECT_EQ(runHexCompare(dir / "none.hex", a, false).error,
              "File Open Error!\nCannot find \" HEX 1\"");
    EXPECT_EQ(runHexCompare(a, dir / "none.hex", false).error,
              "File Open Error!\nCannot find \" HEX 2\"");
    EXPECT_EQ(runHexCompare(a, dir, false).error, kMsgHex2Missing);

    std::vector<CompareStep> steps;
    CompareObserver obs;
    obs.step = [&](CompareStep s) { steps.push_back(s); };
    const auto ok = runHexCompare(a, a, false, obs);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(steps, (std::vector<CompareStep>{CompareStep::Load1, CompareStep::Load2,
                                               CompareStep::Reduce, CompareStep::Compare}));
    std::stop_source stop;
    stop.request_stop();
    const auto stopped = runHexCompare(a, a, false, {}, stop.get_token());
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);
}

// Empty files, files without an end record and binary junk load without a fault; junk without
// address records stays inside the 16-bit line space.
TEST_F(HexCompareFiles, BadInputLoads) {
    std::mt19937 rng(3);
    std::string junk(300 * 1024, '\0');
    for (char& c : junk) {
        c = rng() % 50 == 0 ? ':' : static_cast<char>(rng() % 256);
        if (c == ':') {
            continue;
        }
        if (static_cast<unsigned char>(c) % 7 == 0) {
            c = 'F';
        }
    }
    const fs::path j = write("junk.hex", junk);
    const fs::path e = write("empty.hex", "");
    const fs::path noEnd = write("noend.hex", line16(0x20, 3) + ":10003000");
    HexLineTable t;
    std::string error;
    ASSERT_TRUE(loadHexLines(j, t, {}, {}, nullptr, &error)) << error;
    EXPECT_LE(t.lines().size(), kMaxLines);
    EXPECT_EQ(t.lines(), HexLineTable::fromText(junk).lines()) << "read in blocks as read whole";
    ASSERT_TRUE(loadHexLines(e, t, {}, {}, nullptr, &error));
    EXPECT_TRUE(t.lines().empty());
    ASSERT_TRUE(loadHexLines(noEnd, t, {}, {}, nullptr, &error));
    EXPECT_EQ(t.lines().size(), 2u) << "the cut record keeps its header";
    const auto r = runHexCompare(e, noEnd, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.result.results.size(), 1u) << "the cut record's line reads as sixteen 0xFF";
}

// A text fed one character at a time reads every record through the character loop; fed whole,
// most records are read in one go. Both give the same lines and the same warnings.
TEST(HexCompare, TextFedByCharacterReadsAsWhole) {
    // Records of random length and content, mostly digits, some cut short or holding odd
    // characters, a few extended address records among them.
    std::mt19937 rng(11);
    const char digits[] = "0123456789ABCDEF";
    const char alphabet[] = "0123456789ABCDEF0123456789abcdefABCDEF0123456789G :\r";
    std::string junk;
    while (junk.size() < 64 * 1024) {
        junk += ':';
        for (int k = 0; k < 6; ++k) {
            junk += digits[rng() % 16];
        }
        junk += rng() % 8 == 0 ? "04" : "00";
        for (size_t k = rng() % 48; k > 0; --k) {
            junk += rng() % 4 == 0 ? alphabet[rng() % (sizeof alphabet - 1)] : digits[rng() % 16];
        }
        junk += '\n';
    }
    const std::string texts[] = {
        image({{0x0000, 0x11}, {0x0010, 0x22}, {0x10000, 0x33}, {0x0000, 0x44}}),
        line16(0x0000, 0x12) + ":04000E0001020304DC\n:0A00F0001G2233445566778899AA00\n" +
            ":10002000aabbccddeeff00112233445566778899e8\n:100030\n" + line16(0x0100, 0x20, 1) +
            ":00000001FF",
        junk,
    };
    const auto messages = [](const HexLineTable& t) {
        std::vector<std::string> m;
        for (const HexWarning& w : t.warnings()) {
            m.push_back(w.message);
        }
        return m;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const HexLineTable whole = HexLineTable::fromText(text);
        HexLineTable bytewise;
        for (const char& c : text) {
            if (!bytewise.feed(std::string_view(&c, 1))) {
                break;
            }
        }
        bytewise.finish();
        EXPECT_GT(whole.lines().size(), 2u);
        EXPECT_EQ(bytewise.lines(), whole.lines());
        EXPECT_EQ(messages(bytewise), messages(whole));
    }
}

TEST(HexCompare, NearestExistingFolder) {
    const fs::path tmp = fs::temp_directory_path();
    EXPECT_EQ(nearestExistingFolder(tmp / "no" / "such" / "file.hex"), tmp);
    EXPECT_EQ(nearestExistingFolder(""), fs::path());
}

} // namespace
} // namespace orvix::gen
