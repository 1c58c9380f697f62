/*
 * Checks the two ways recorded text is used: replay, which turns records into samples, and
 * conversion, which turns them into tab-separated text. Replay keeps a buffer of 64 values that
 * lasts from record to record, and a sample shows its first 32; conversion keeps no such state and
 * writes just the values a record holds. Both are run on text in memory and on fixture files, and
 * the file conversion must give the same bytes as the text conversion. Tests that write files use
 * a folder of their own and remove it at the end.
 */
#include "core/graph/RecFormat.h"
#include "core/graph/RecReplay.h"
#include "core/graph/XlsFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvix::graph {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(ORVIX_TEST_DATA) / "graph";

// Reads in binary mode so that line ends are compared as stored. A file that cannot be opened
// reads as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Call it only while a test is running, since the folder name takes the test's name. It empties a
// folder left from before, so a second call in the same test would delete the first call's files.
fs::path tempDir() {
    const fs::path d = fs::temp_directory_path() /
                       ("orvix-graph-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

const std::string kHeader =
    "REL0\tREL1\tREL2\tREL3\tREL4\tREL5\tREL6\tREL7\t"
    "BASE0\tBASE1\tBASE2\tBASE3\tBASE4\tBASE5\tBASE6\tBASE7\t"
    "CH0\tCH1\tCH2\tCH3\tCH4\tCH5\tCH6\tCH7\tCH0\tCH1\tCH2\tCH3\tCH4\tCH5\tCH6\tCH7\t"
    "DATE\tTIMER\t\n";

// A bad first character makes the whole pair 0, even if a digit follows. A bad second one leaves
// the first digit as the value, unshifted: "1G" is 1, not 16.
TEST(RecFormat, HexPairsReadLikeBase16Conversion) {
    struct Case {
        const char* pair;
        uint32_t value;
    };
    const Case cases[] = {{"01", 1}, {"A0", 160}, {"b0", 176}, {"ff", 255}, {"FF", 255},
                          {"G1", 0}, {"1G", 1},   {"\t0", 0},  {" 1", 0},   {"-1", 0},
                          {"+1", 0}, {"0x", 0},   {"9z", 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(hexPairValue(c.pair[0], c.pair[1]), c.value) << c.pair;
    }
}

// The values go in as the starting state and come back as the state after the text, so that
// successive calls continue like one recording.
std::vector<Sample> replayText(std::string_view text, GraphValues& values) {
    std::vector<Sample> out;
    RecReplayer r(values);
    r.feed(text, [&](const Sample& s) { out.push_back(s); });
    values = r.values();
    return out;
}

TEST(RecReplay, RecordsBecomeSamplesKeepingUnreachedSlots) {
    GraphValues values{};
    values.fill(7);
    auto s = replayText("$0102A0B0#OK\t\n", values);
    ASSERT_EQ(s.size(), 1u);
    // Four digits make a value, high byte first: 0102 is 258 and A0B0 is 41136.
    EXPECT_EQ(s[0][0], 258u);
    EXPECT_EQ(s[0][1], 41136u);
    EXPECT_EQ(s[0][2], 7u) << "channels a record does not reach keep their values";
    EXPECT_EQ(s[0][31], 7u);

    s = replayText("$0102A0#OK\t\n", values);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0][0], 258u);
    EXPECT_EQ(s[0][1], 41136u) << "the two leftover digits are dropped";

    // A '#' that ends no record with a value adds nothing: a file of them would otherwise
    // become a sample of 32 values per byte.
    EXPECT_TRUE(replayText("#", values).empty());
    // The first record has no digits, and the second only half a value.
    EXPECT_TRUE(replayText("$#OK\t\n$01#", values).empty());
    EXPECT_TRUE(replayText(std::string(100000, '#'), values).empty());
    EXPECT_EQ(values[0], 258u);

    // A record still open at the end of the text gives no sample.
    EXPECT_TRUE(replayText("no records\t\n$0102", values).empty());
}

TEST(RecReplay, MixedFixture) {
    GraphValues values{};
    std::vector<Sample> got;
    const auto r =
        replayRecFile(kData / "mixed.rec", values, [&](const Sample& s) { got.push_back(s); });
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.error.empty());
    // The closing "#" on a line of its own ends no record: no sample.
    ASSERT_EQ(got.size(), 5u);
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < 8; ++i) {
            // Record k holds 0x100 * (i + 1) + k in slot i, so slot 2 of the last of these three
            // is 0x302, the value the next record leaves in place.
            EXPECT_EQ(got[k][i], 0x100 * (i + 1) + k);
        }
        EXPECT_EQ(got[k][8], 0u);
    }
    // Frame ending "#9A": two values, the rest from the record before.
    EXPECT_EQ(got[3][0], 0x10u);
    EXPECT_EQ(got[3][1], 0x20u);
    EXPECT_EQ(got[3][2], 0x302u);
    // "G100" reads 0, "1G02" reads 0x0102, "ab0c" 0xab0c.
    EXPECT_EQ(got[4][0], 0u);
    EXPECT_EQ(got[4][1], 258u);
    EXPECT_EQ(got[4][2], 0xab0cu);
    // This record has three values, so slot 3 still holds 0x402 from the third record.
    EXPECT_EQ(got[4][3], 0x402u);
    EXPECT_EQ(values[2], 0xab0cu) << "the value buffer carries the last state out";
    EXPECT_EQ(r.samples, 5u);
}

TEST(RecReplay, LongRecordStopsAtTheBuffer) {
    GraphValues values{};
    std::vector<Sample> got;
    const auto r = replayRecFile(kData / "long_record.rec", values,
                                 [&](const Sample& s) { got.push_back(s); });
    // The record has 70 values: the buffer takes the first 64 and the sample the first 32 of
    // those.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][31], 32u);
    EXPECT_EQ(values[63], 64u) << "values after the 64th have no slot";
    EXPECT_EQ(r.samples, 1u);
}

TEST(RecReplay, ProgressAndStop) {
    const fs::path dir = tempDir();
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "$0102A0B0#OK\t\n";
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the replay reads the file.
    std::ofstream(dir / "big.rec", std::ios::binary) << text;
    GraphValues values{};
    std::vector<int> progress;
    uint64_t n = 0;
    auto r = replayRecFile(
        dir / "big.rec", values, [&](const Sample&) { ++n; },
        [&](int p) { progress.push_back(p); });
    EXPECT_EQ(n, 2000u);
    ASSERT_FALSE(progress.empty());
    // Progress is in thousandths of the file. It starts at 0, does not go back and ends at 1000.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 1000);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    std::stop_source stop;
    n = 0;
    r = replayRecFile(
        dir / "big.rec", values,
        [&](const Sample&) {
            // The stop is requested from inside the callback. It must take effect before the next
            // record, even if more text has already been read, so the count stays at 10.
            if (++n == 10) {
                stop.request_stop();
            }
        },
        {}, stop.get_token());
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(n, 10u);
    fs::remove_all(dir);
}

TEST(RecReplay, MissingFileIsAnErrorNotACrash) {
    GraphValues values{};
    const auto r = replayRecFile(kData / "does-not-exist.rec", values, {});
    EXPECT_FALSE(r.opened);
    EXPECT_NE(r.error.find("does-not-exist.rec"), std::string::npos);
    // An empty file opens without trouble and has no samples, unlike a missing one, whose error
    // names the path.
    const auto e = replayRecFile(kData / "empty.rec", values, {});
    EXPECT_TRUE(e.opened);
    EXPECT_EQ(e.samples, 0u);
    const auto none = replayRecFile(kData / "no_record.rec", values, {});
    EXPECT_EQ(none.samples, 0u);
}

TEST(XlsFormat, HeaderNamesThirtyFourColumns) {
    EXPECT_EQ(xlsHeaderLine(), kHeader);
}

// Each value is followed by a tab, the last one included. Digits that do not fill a value are
// dropped: "0102A" gives the bytes 1 and 2. A lone '#' gives an empty line here, though replay
// makes no sample of it.
TEST(XlsFormat, ConversionsByteForByte) {
    EXPECT_EQ(convertRecText("$0102A0B0#OK\t\n", RecConversion::Integer),
              kHeader + "258\t41136\t\n");
    EXPECT_EQ(convertRecText("$0102A0B0#OK\t\n", RecConversion::Byte),
              kHeader + "1\t2\t160\t176\t\n");
    EXPECT_EQ(convertRecText("$0102A0#OK\t\n", RecConversion::Integer), kHeader + "258\t\n");
    EXPECT_EQ(convertRecText("$0102A#OK\t\n", RecConversion::Byte), kHeader + "1\t2\t\n");
    EXPECT_EQ(convertRecText("#\t\n", RecConversion::Integer), kHeader + "\n");
    EXPECT_EQ(convertRecText("", RecConversion::Integer), kHeader);
    // A conversion writes every value of a record, however long.
    const std::string long70 = readAll(kData / "long_record.rec");
    const std::string xls = convertRecText(long70, RecConversion::Integer);
    // Counting starts after the header, which has tabs of its own.
    EXPECT_EQ(std::count(xls.begin() + static_cast<long>(kHeader.size()), xls.end(), '\t'), 70);
    EXPECT_NE(xls.find("\t70\t\n"), std::string::npos);
}

TEST(XlsFormat, FileConversionMatchesTextConversion) {
    const fs::path dir = tempDir();
    // Both modes write to the same file, so the second run must replace the first one's text
    // completely.
    for (const auto mode : {RecConversion::Integer, RecConversion::Byte}) {
        std::vector<int> progress;
        const auto r = convertRecFile(kData / "mixed.rec", dir / "out.xls", mode,
                                      [&](int p) { progress.push_back(p); });
        ASSERT_TRUE(r.ok) << r.error;
        // Five records and the closing '#', which also makes a line.
        EXPECT_EQ(r.lines, 6u);
        EXPECT_EQ(readAll(dir / "out.xls"), convertRecText(readAll(kData / "mixed.rec"), mode));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1000);
    }
    const auto empty =
        convertRecFile(kData / "empty.rec", dir / "empty.xls", RecConversion::Integer);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(readAll(dir / "empty.xls"), kHeader);

    const auto missing =
        convertRecFile(kData / "nope.rec", dir / "nope.xls", RecConversion::Integer);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
    // A failed read of the input must not leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "nope.xls"));
    const auto unwritable = convertRecFile(kData / "one_line.rec", dir / "no-such-dir" / "x.xls",
                                           RecConversion::Integer);
    EXPECT_FALSE(unwritable.ok);
    fs::remove_all(dir);
}

// The rows have 32 values under 34 column names; nothing is written for DATE and TIMER.
TEST(XlsFormat, ExportWritesThirtyTwoValuesPerSample) {
    std::vector<Sample> samples(2);
    for (uint32_t i = 0; i < 32; ++i) {
        samples[0][i] = i;
        samples[1][i] = 65535 - i;
    }
    const std::string text = samplesToXls(samples);
    std::string expected = kHeader;
    for (const auto& s : samples) {
        for (uint32_t v : s) {
            expected += std::to_string(v) + "\t";
        }
        expected += "\n";
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(samplesToXls({}), kHeader);
}

TEST(XlsFormat, ConversionOutputNameAppendsTheTime) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 11;
    t.tm_mday = 11;
    t.tm_hour = 15;
    t.tm_min = 30;
    t.tm_sec = 12;
    // The time is appended to the whole name, so the old extension stays in the middle. Month 11
    // counts from 0 and prints as 12.
    EXPECT_EQ(conversionOutputPath("/work/rec/log.rec", t).string(),
              "/work/rec/log.rec[241211_153012].xls");
}

} // namespace
} // namespace orvix::graph
