/*
 * Checks the INI text model in memory and on disk: parsing a string, looking up values by section
 * and key, changing one line, saving and loading again. Most tests build an IniFile from literal
 * text, call set or get and then compare the whole text(), so an edit that disturbs a neighbouring
 * byte fails just as a wrong value does. The disk tests run in a temporary directory and put the
 * same messy sample through a save and a load.
 */
#include "core/settings/IniFile.h"

#include "TempSettingsHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvix {
namespace {

using namespace std::string_literals;

// A file edited by hand and by other tools: byte order mark, CRLF, a foreign section, a key
// with blanks around '=', junk without '=', binary bytes with NUL, a comment that looks like a
// key, a very long line, a blank separator line and a last section.
const std::string kMessyIni = "\xEF\xBB\xBF[Other]\r\n"
                              "foo=bar\r\n"
                              "[orvixoption]\r\n"
                              "Version = keep \r\n"
                              "junk line without equals\r\n"
                              "\x01\x02\0\xff junk\r\n"s +
                              "; SlaveAddress=99\r\n" + std::string(100000, 'L') + "\r\n" +
                              "slaveaddress=C8\r\n"
                              "\r\n"
                              "[Tail]\r\n"
                              "x=1\r\n";

TEST(IniFile, ReadsMessyFileCaseInsensitivelyWithVerbatimValues) {
    const IniFile ini(kMessyIni);
    // Blanks around the key are dropped, but whatever follows '=' up to the line ending is the
    // value: "Version = keep " gives " keep " with both blanks.
    EXPECT_EQ(ini.get("OrvixOption", "version"), " keep ");
    // The commented line with 99 comes earlier in the section and the first match wins, so C8
    // shows that the comment was skipped.
    EXPECT_EQ(ini.get("ORVIXOPTION", "SlaveAddress"), "C8");
    EXPECT_EQ(ini.get("Other", "foo"), "bar"); // header behind the byte order mark
    EXPECT_EQ(ini.get("Tail", "X"), "1");
    // foo exists, but in [Other]. nullopt keeps "no such key here" apart from a key with an empty
    // value.
    EXPECT_EQ(ini.get("OrvixOption", "foo"), std::nullopt);
    EXPECT_EQ(ini.get("Missing", "foo"), std::nullopt);
    EXPECT_EQ(ini.text(), kMessyIni);
}

TEST(IniFile, SetChangesOnlyItsLineAndKeepsEverythingElse) {
    IniFile ini(kMessyIni);
    ASSERT_TRUE(ini.set("OrvixOption", "SlaveAddress", "58"));
    // A new key goes after the section's last line, before the blank separator, and takes the
    // file's CRLF ending.
    ASSERT_TRUE(ini.set("OrvixOption", "I2CReadByteNo", "08"));
    ASSERT_TRUE(ini.set("New", "k", " v "));
    // The expected text is made by editing the original string, so the NUL byte, the mark and the
    // 100000-byte line are compared too. The key keeps the file's own spelling, slaveaddress,
    // although set was given SlaveAddress.
    std::string expected = kMessyIni;
    const std::string oldLine = "slaveaddress=C8\r\n";
    expected.replace(expected.find(oldLine), oldLine.size(),
                     "slaveaddress=58\r\nI2CReadByteNo=08\r\n");
    // A section that does not exist yet is appended at the very end, with no blank line before it
    // and with CRLF like the rest.
    expected += "[New]\r\nk= v \r\n";
    EXPECT_EQ(ini.text(), expected);
    EXPECT_EQ(IniFile(ini.text()).get("new", "K"), " v ");
}

TEST(IniFile, FirstOfDuplicateSectionsAndKeysWins) {
    IniFile ini("[S]\na=1\na=2\n[S]\na=3\nb=4\n");
    EXPECT_EQ(ini.get("S", "a"), "1");
    // The second [S] is not merged into the first, so its b=4 cannot be seen.
    EXPECT_EQ(ini.get("S", "b"), std::nullopt);
    ASSERT_TRUE(ini.set("S", "a", "9"));
    ASSERT_TRUE(ini.set("S", "b", "5"));
    // Writing follows the same rule as reading: only the first a changes, and b is added at the
    // end of the first [S] instead of changing the b=4 further down.
    EXPECT_EQ(ini.text(), "[S]\na=9\na=2\nb=5\n[S]\na=3\nb=4\n");
}

TEST(IniFile, NewFileAndFileWithoutFinalNewline) {
    IniFile ini;
    ASSERT_TRUE(ini.set("OrvixOption", "version", "VALMORINE Orvix 1.9b"));
    // With no earlier line to copy an ending from, a plain LF is used.
    EXPECT_EQ(ini.text(), "[OrvixOption]\nversion=VALMORINE Orvix 1.9b\n");

    IniFile unterminated("[OrvixOption]\na=1");
    ASSERT_TRUE(unterminated.set("OrvixOption", "b", "2"));
    // The missing newline is supplied before the new key; without it the two would run together as
    // a=1b=2.
    EXPECT_EQ(unterminated.text(), "[OrvixOption]\na=1\nb=2\n");
}

TEST(IniFile, LongValuesReadBackWhole) {
    // The lengths lie on both sides of 256 bytes, where a fixed buffer would start to cut values.
    for (const std::size_t length : {255u, 256u, 300u, 4096u}) {
        const std::string value(length, 'v');
        IniFile ini;
        ASSERT_TRUE(ini.set("S", "k", value));
        EXPECT_EQ(ini.get("S", "k"), value) << length;
        EXPECT_EQ(IniFile(ini.text()).get("S", "k"), value) << length;
    }
}

TEST(IniFile, RejectsWhatCannotBeOneLineAndChangesNothing) {
    IniFile ini("[S]\na=1\n");
    // Each row would not read back as it was given. Key "a=b" with value "1", for example, would
    // be written a=b=1, which cannot be told from key a with value b=1. A leading ';' makes a
    // comment, a leading '[' a header, and a line break starts another line.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "a", "1\n[Evil]\nx=1"},
        {"S", "a", "1\r"},
        {"S", "", "1"},
        {"S", "a=b", "1"},
        {"S", " a", "1"},
        {"S", ";a", "1"},
        {"S", "[a", "1"},
        {"S]", "a", "1"},
        {"", "a", "1"},
        {"S", "a\nb", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ini.set(c.section, c.key, c.value)) << c.key << "=" << c.value;
    }
    // The same object went through all the refused calls, so one comparison catches a partial
    // change by any of them.
    EXPECT_EQ(ini.text(), "[S]\na=1\n");
}

class IniFileOnDisk : public test::TempSettingsHome {};

TEST_F(IniFileOnDisk, SaveReplacesFileAndLeavesNoTemporaryBehind) {
    IniFile ini(kMessyIni);
    ASSERT_TRUE(ini.set("OrvixOption", "k", "v"));
    const auto nested = home_ / "sub" / "Orvix.ini"; // directory created on demand
    ASSERT_TRUE(ini.save(nested));
    ASSERT_TRUE(ini.save(iniPath()));

    IniFile back;
    EXPECT_EQ(back.load(iniPath()), IniFile::LoadResult::Loaded);
    EXPECT_EQ(back.text(), ini.text());
    EXPECT_EQ(readIni(), ini.text());
    // A temporary file left beside the target would be a third entry. The iterator does not
    // descend, so sub/ counts once whatever it holds.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home_)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // Orvix.ini and sub/

    // A new file is private to its owner; an existing file keeps its mode.
    struct stat st {};
    ASSERT_EQ(::stat(iniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // 0644 differs from the 0600 of a new file, so the check below can tell a kept mode from a
    // freshly created one.
    ASSERT_EQ(::chmod(iniPath().c_str(), 0644), 0);
    ASSERT_TRUE(ini.save(iniPath()));
    ASSERT_EQ(::stat(iniPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(IniFileOnDisk, LoadMissingClearsAndFailedKeepsContent) {
    IniFile ini("[S]\na=1\n");
    // A missing file counts as an empty one: the old keys go, so they cannot be mistaken for
    // content of that path.
    EXPECT_EQ(ini.load(home_ / "absent.ini"), IniFile::LoadResult::Missing);
    EXPECT_TRUE(ini.empty());

    ini.parse("[S]\na=1\n");
    // A failed read is different from a missing file: what was parsed before stays usable.
    EXPECT_EQ(ini.load(home_), IniFile::LoadResult::Failed); // a directory
    EXPECT_EQ(ini.get("S", "a"), "1");
}

TEST_F(IniFileOnDisk, SaveFailsWhereNoFileCanBeMade) {
    // A plain file stands where the directory would have to be, so creating the path fails
    // whatever rights the user running the test has.
    writeIni("not a directory");
    const IniFile ini("[S]\na=1\n");
    EXPECT_FALSE(ini.save(iniPath() / "Orvix.ini"));
}

} // namespace
} // namespace orvix
