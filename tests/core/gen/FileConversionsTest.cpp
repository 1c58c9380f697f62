/*
 * Pins down how HEX text becomes assembler, C or character-list source, and how recorded commands
 * become tab-separated tables. Small inputs fix the exact output of convertText, including odd
 * line ends and damaged records. The streamed convertFile is then held against convertText on
 * random bytes, so both paths must follow the same rules. The file tests work in the folder of
 * their fixture, writing inputs with write and reading results back with slurp.
 */
#include "core/gen/FileConversions.h"

#include "core/gen/GenTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace orvix::gen {
namespace {

namespace fs = std::filesystem;

// Written even for empty input, so the C cases only add what follows it.
const std::string kCHead = "\n#include \"hex.h\"\nunsigned char code hexArry[] = {\n";

struct Case {
    const char* what;
    Conversion kind;
    std::string in;
    std::string out;
};

TEST(FileConversions, TextCases) {
    // In :0300300002337A1E the count is 03, the address 0030, the type 00, the data 02 33 7A and
    // the checksum 1E. Asm keeps the address and the data; C keeps all eight bytes. In C a final
    // CR LF drops the comma after the last pair, while a lone LF or no line end keeps it. A bad
    // digit reads as 0. For the tables, A0B0 gives 160 and 176 as bytes, or 41136 as one integer.
    const Case cases[] = {
        {"empty HEX to asm", Conversion::Asm, "", "\nend\n"},
        {"empty HEX to c", Conversion::C, "", kCHead + "};\n"},
        {"empty HEX to asc", Conversion::Asc, "", "\n"},
        {"end record first", Conversion::Asm, ":00000001FF\r\n:0300300002337A1E\r\n", "\nend\n"},
        {"one record", Conversion::Asm, ":0300300002337A1E\r\n:00000001FF\r\n",
         "\nCSEG AT 0x0030\ndb 0x02\ndb 0x33\ndb 0x7a\n\nend\n"},
        {"no end record", Conversion::Asm, ":0300300002337A1E\n:01004000AA15\n",
         "\nCSEG AT 0x0030\ndb 0x02\ndb 0x33\ndb 0x7a\n\nCSEG AT 0x0040\ndb 0xaa\n\nend\n"},
        {"bad address digit", Conversion::Asm, ":0100Z000AA15\n",
         "\nCSEG AT 0x0000\ndb 0xaa\n\nend\n"},
        {"record without data", Conversion::Asm, ":00001000F0\n", "\nCSEG AT 0x0010\n\nend\n"},
        {"c, file ends CR LF", Conversion::C, ":0300300002337A1E\r\n",
         kCHead + "0x03,0x00,0x30,0x00,0x02,0x33,0x7a,0x1e\n};\n"},
        {"c, last line without line end", Conversion::C, ":0300300002337A1E\r\n:00000001FF",
         kCHead + "0x03,0x00,0x30,0x00,0x02,0x33,0x7a,0x1e,\n0x00,0x00,0x00,0x01,0xff,};\n"},
        {"c, file ends LF only", Conversion::C, ":00000001FF\n",
         kCHead + "0x00,0x00,0x00,0x01,0xff,\n};\n"},
        {"c, two characters after the last pair", Conversion::C, ":00000001FF\r\n",
         kCHead + "0x00,0x00,0x00,0x01,0xff\n};\n"},
        {"c, a pair followed by two digits", Conversion::C, ":0001FF",
         kCHead + "0x00,0x01,0xff,};\n"},
        {"c, bad first digit reads 0", Conversion::C, ":G1\n", kCHead + "0x00,\n};\n"},
        {"asc with CR LF", Conversion::Asc, ":0\r\n:1", "\n0x3a,0x30,0x0d,0x0a,\n0x3a,0x31,"},
        {"rec to xls bytes", Conversion::XlsByte, "$0102A0B0#OK\t\n",
         graph::xlsHeaderLine() + "1\t2\t160\t176\t\n"},
        {"rec to xls ints", Conversion::XlsInt, "$0102A0B0#OK\t\n",
         graph::xlsHeaderLine() + "258\t41136\t\n"},
    };
    for (const Case& c : cases) {
        // Not fatal, so one wrong case does not hide the others; the label tells which one failed.
        EXPECT_EQ(convertText(c.in, c.kind), c.out) << c.what;
    }
}

TEST(FileConversions, OutputNameAppendsTheDatedSuffixToTheWholePath) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 124 and 11 mean December 2024 and print
    // as 2412. The old extension stays in the name, before the suffix.
    t.tm_year = 124;
    t.tm_mon = 11;
    t.tm_mday = 11;
    t.tm_hour = 15;
    t.tm_min = 30;
    t.tm_sec = 12;
    EXPECT_EQ(conversionOutputPath("/work/image.hex", Conversion::Asm, t).string(),
              "/work/image.hex[241211_153012].asm");
    EXPECT_EQ(conversionOutputPath("/work/a.rec", Conversion::XlsByte, t).string(),
              "/work/a.rec[241211_153012].xls");
    EXPECT_EQ(conversionOutputPath("x", Conversion::C, t).string(), "x[241211_153012].c");
    EXPECT_EQ(conversionByName("xls-int"), Conversion::XlsInt);
    // An unknown name gives an empty optional, not a default conversion.
    EXPECT_FALSE(conversionByName("hex").has_value());
}

using FileConversionsFiles = test::FolderTest;

// Binary junk across several read blocks: the streamed file gives the same bytes as the whole
// text, progress rises to 1000.
TEST_F(FileConversionsFiles, StreamedJunkMatchesTheWholeText) {
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    std::string junk(200 * 1024, '\0');
    for (char& c : junk) {
        const unsigned r = rng() % 40;
        // Of 40 draws, 4 give a colon, 2 a line feed and 1 a carriage return; the rest are random
        // bytes. Records thus start and break off at arbitrary places, also in the middle of a
        // pair.
        c = r < 4 ? ':' : r < 6 ? '\n' : r < 7 ? '\r' : static_cast<char>(rng());
    }
    // Ends the junk in CR LF, the ending that decides the last comma in C output.
    junk += "\r\n";
    const fs::path in = write("junk.hex", junk);
    for (Conversion kind : {Conversion::Asm, Conversion::Asc, Conversion::C, Conversion::XlsInt}) {
        std::vector<int> progress;
        // Each kind writes to the same path, so the result of the kind before must be replaced
        // completely.
        const auto r = convertFile(in, dir / "out", kind, [&](int p) { progress.push_back(p); });
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(slurp(dir / "out"), convertText(junk, kind)) << conversionName(kind);
        ASSERT_FALSE(progress.empty());
        // Equal neighbours pass: progress may repeat a value but not fall back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1000);
    }
}

TEST_F(FileConversionsFiles, FailuresAndStop) {
    const fs::path in = write("a.hex", ":0300300002337A1E\n");
    const auto missing = convertFile(dir / "none.hex", dir / "o", Conversion::Asm);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
    // A missing output folder is an error; the conversion does not create it.
    const auto noFolder = convertFile(in, dir / "no" / "o", Conversion::C);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.error.empty());

    std::stop_source stop;
    // Requested before the call, so the outcome does not depend on timing. A stop is not ok
    // either, and only the stopped flag tells it from a failure.
    stop.request_stop();
    const auto stopped = convertFile(in, dir / "o", Conversion::Asm, {}, stop.get_token());
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);

    // An existing output is emptied first.
    write("o", std::string(1000, 'Z'));
    ASSERT_TRUE(convertFile(in, dir / "o", Conversion::Asc).ok);
    // This output consists of hex codes such as 0x3a, so a Z could only be left over from the old
    // content.
    EXPECT_EQ(slurp(dir / "o").find('Z'), std::string::npos);
}

} // namespace
} // namespace orvix::gen
