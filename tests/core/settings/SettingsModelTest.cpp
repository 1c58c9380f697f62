/*
 * Checks how the settings file becomes a SettingsModel at start. A test writes raw INI text, calls
 * LoadSettings on a store for that path, and compares the model's fields and often the file that
 * is left. The version line decides what happens: the expected text keeps the other keys, any
 * other tested text clears the file and gives the defaults, and a file that cannot be read stays
 * in place and yields a notice. One test follows that notice through AppCore to the sink.
 */
#include "core/settings/SettingsModel.h"

#include "TempSettingsHome.h"
#include "core/app/AppCore.h"
#include "core/flash/HexWriteSetting.h"
#include "core/settings/Credential.h"
#include "core/settings/SettingsStore.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace orvix {
namespace {

class LoadSettingsTest : public test::TempSettingsHome {
protected:
    // A first start, a discarded file and an unreadable file must all end in this same state, so
    // they share one list. A changed default has to be changed here as well.
    void expectDefaults(const SettingsModel& m) {
        EXPECT_EQ(m.channelColours, GraphColorSetting::kBuiltIn);
        EXPECT_EQ(m.accessLevel, 0);
        EXPECT_EQ(m.slaveAddress, 0xC8u);
        // The caption is derived from the slave address, so the two must agree.
        EXPECT_EQ(m.readCaption, "Read(C8)");
        EXPECT_EQ(m.i2cReadByteCount, 8);
        EXPECT_FALSE(m.debugMessage);
        EXPECT_TRUE(m.i2cDelay0);
        EXPECT_TRUE(m.i2cDelay0Applied);
        EXPECT_EQ(m.chipModelIndex, 0);
        EXPECT_EQ(m.protocolMode, 0);
        for (const std::uint32_t v : m.fullScale) {
            EXPECT_EQ(v, 60000u);
        }
        for (const auto& column : m.graphCheck) {
            for (const bool on : column) {
                EXPECT_FALSE(on);
            }
        }
    }
};

TEST_F(LoadSettingsTest, FirstStartWritesOnlyTheVersion) {
    expectDefaults(LoadSettings(store()));
    EXPECT_EQ(readIni(), "[OrvixOption]\nversion=VALMORINE Orvix 1.9b\n");
}

TEST_F(LoadSettingsTest, ForeignVersionDiscardsEverythingIncludingPasswords) {
    // The version must match exactly, including case, unlike section and key names. The list holds
    // an unrelated text, a near miss, the right text in lower case and an empty value.
    for (const char* version : {"V0", "VALMORINE Orvix 1.9a", "valmorine orvix 1.9b", ""}) {
        writeIni(
            std::string("[OrvixOption]\nversion=") + version +
            "\nSlaveAddress=58\nVALSetting=11053\nwSetting=" + std::string(kDefaultUserRecord) +
            "\nAdminPasswordSetting=" + makeCredentialRecord("x", std::array<uint8_t, 1>{1}) +
            "\n[Other]\nkeep=no\n");
        expectDefaults(LoadSettings(store()));
        // The whole file goes, not only the known section: [Other] is lost too, and a fresh file
        // with just the version line replaces it.
        EXPECT_EQ(readIni(), "[OrvixOption]\nversion=VALMORINE Orvix 1.9b\n") << version;
        // The fallback comes back because the stored password record was dropped along with the
        // rest.
        EXPECT_EQ(store().GetSetting(kAdminPasswordKey, "absent"), "absent");
    }
}

TEST_F(LoadSettingsTest, ReadsEveryGlobalKey) {
    // Colours are stored as six hexadecimal digits per channel, so channel 31 starts at 31 * 6 =
    // 186. Channel 1 is left alone and must keep its built-in colour.
    std::string colours = GraphColorSetting{}.encode();
    colours.replace(0, 6, "123456");
    colours.replace(186, 6, "ABCDEF");
    // The ranges take four hexadecimal digits per channel: offset 124 is 31 * 4, "0064" is 100 and
    // "FFFF" is 65535.
    std::string range = ProgressRangeSetting{}.encode();
    range.replace(0, 4, "0064");
    range.replace(124, 4, "FFFF");
    writeIni("[OrvixOption]\r\nversion=VALMORINE Orvix 1.9b\r\n"
             "GraphColorSetting=" +
             colours +
             "\r\n"
             "wSetting=" +
             std::string(kDefaultAdminRecord) +
             "\r\n"
             "SlaveAddress=5a\r\n"
             "I2CReadByteNo=16\r\n"
             "GraphCheck0=10000000000000000000000000000001\r\n"
             "GraphCheck1=01\r\n"
             "VALSetting=11053\r\n"
             "ProgressRange=" +
             range + "\r\n");
    const SettingsModel m = LoadSettings(store());
    EXPECT_EQ(m.channelColours[0], 0x123456u);
    EXPECT_EQ(m.channelColours[1], 0xF506FEu);
    EXPECT_EQ(m.channelColours[31], 0xABCDEFu);
    // The level follows from the record stored under wSetting; without that key it is 0, as in the
    // defaults.
    EXPECT_EQ(m.accessLevel, 2);
    EXPECT_EQ(m.slaveAddress, 0x5Au);
    EXPECT_EQ(m.readCaption, "Read(5A)");
    // This key is decimal, so "16" is sixteen, while SlaveAddress "5a" above is read as
    // hexadecimal.
    EXPECT_EQ(m.i2cReadByteCount, 16);
    // Each character of GraphCheckN is one switch of column N, in order, so the 32-character value
    // sets only the first and last.
    EXPECT_TRUE(m.graphCheck[0][0]);
    EXPECT_FALSE(m.graphCheck[0][1]);
    EXPECT_TRUE(m.graphCheck[0][31]);
    EXPECT_FALSE(m.graphCheck[1][0]);
    EXPECT_TRUE(m.graphCheck[1][1]);
    EXPECT_FALSE(m.graphCheck[1][2]); // beyond the short value
    // VALSetting "11053" is split by position: 1 for debug, 1 for the delay, two digits 05 for the
    // chip model and 3 for the protocol.
    EXPECT_TRUE(m.debugMessage);
    EXPECT_TRUE(m.i2cDelay0);
    EXPECT_TRUE(m.i2cDelay0Applied);
    EXPECT_EQ(m.chipModelIndex, 5);
    EXPECT_EQ(m.protocolMode, 3);
    EXPECT_EQ(m.fullScale[0], 100u);
    EXPECT_EQ(m.fullScale[1], 60000u);
    EXPECT_EQ(m.fullScale[31], 65535u);
}

TEST_F(LoadSettingsTest, ShortAndMalformedValuesFallBackFieldByField) {
    writeIni("[OrvixOption]\nversion=VALMORINE Orvix 1.9b\n"
             "GraphColorSetting=" +
             std::string(191, '1') +
             "\n"
             "SlaveAddress=zz\n"
             "I2CReadByteNo=99\n"
             "VALSetting=1x9\n"
             "ProgressRange=0064zz01\n");
    const SettingsModel m = LoadSettings(store());
    // 191 digits are one short of 32 * 6 = 192. The colour record is refused as a whole, although
    // 31 channels would be complete, while ProgressRange below is taken field by field.
    EXPECT_EQ(m.channelColours, GraphColorSetting::kBuiltIn);
    // Only an absent key gives the default C8; a key without usable digits gives 0.
    EXPECT_EQ(m.slaveAddress, 0u); // present but without a hexadecimal digit
    // The address is padded to two places with a blank, not with a zero.
    EXPECT_EQ(m.readCaption, "Read( 0)");
    // 99 is above the upper limit and is brought down to 32 rather than replaced by the default 8.
    EXPECT_EQ(m.i2cReadByteCount, 32);
    EXPECT_TRUE(m.debugMessage);
    EXPECT_TRUE(m.i2cDelay0);       // 'x': default
    EXPECT_EQ(m.chipModelIndex, 0); // "9" and nothing after it: default
    EXPECT_EQ(m.protocolMode, 0);
    // "0064zz01" holds two fields: 0064 gives 100, zz01 is not a number and gives the default, and
    // channel 2 has no digits left, so it gets the default as well.
    EXPECT_EQ(m.fullScale[0], 100u);
    EXPECT_EQ(m.fullScale[1], 60000u); // "zz01"
    EXPECT_EQ(m.fullScale[2], 60000u);
}

TEST_F(LoadSettingsTest, MessyFileLoadsAndKeepsUnknownLines) {
    const std::string messy = "\xEF\xBB\xBF; written by hand\r\n"
                              "[OrvixOption]\r\n"
                              "version=VALMORINE Orvix 1.9b\r\n"
                              "garbage\x01\x02\x7f\r\n" +
                              std::string(5000, '#') + "\r\n" +
                              "VALSetting=00021\r\n"
                              "[Elsewhere]\r\n"
                              "own=kept\r\n";
    writeIni(messy);
    const SettingsModel m = LoadSettings(store());
    // "00021" reads as debug 0, delay 0, chip model 02 and protocol 1.
    EXPECT_EQ(m.chipModelIndex, 2);
    EXPECT_EQ(m.protocolMode, 1);
    EXPECT_FALSE(m.i2cDelay0);
    EXPECT_EQ(readIni(), messy); // the version is rewritten in place, unchanged
    ASSERT_TRUE(store().PutSetting("SlaveAddress", "70"));
    std::string expected = messy;
    // No blank line ends the section here, so the new key lands directly before the next header
    // and takes the CRLF ending.
    expected.insert(expected.find("[Elsewhere]"), "SlaveAddress=70\r\n");
    EXPECT_EQ(readIni(), expected);
}

// A settings file that cannot be read is no file of another version: it is neither deleted nor
// overwritten, the run starts on the defaults and says why, and nothing is written until a
// setting changes. The changed setting then starts a new file beside the kept one.
TEST_F(LoadSettingsTest, UnreadableFileIsKeptAndNothingIsWrittenUntilASettingChanges) {
    // make puts something unreadable at a path; intact tells whether that same thing is at a path.
    // intact is asked about both the original path and the later one with ".unreadable", because
    // the first write moves the thing aside.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> intact;
    };
    // One byte past the limit is the smallest size that must be refused.
    const std::uintmax_t bigSize = IniFile::kMaxFileSize + 1;
    const std::vector<Case> cases = {
        {"too large",
         [&](const std::filesystem::path& p) {
             // The temporary stream closes at the end of this statement, so the text is on disk
             // before the resize. Its foreign version would get the file deleted if it were read
             // after all.
             std::ofstream(p) << "[OrvixOption]\nversion=old\n";
             std::filesystem::resize_file(p, bigSize);
         },
         [&](const std::filesystem::path& p) {
             return std::filesystem::is_regular_file(p) && std::filesystem::file_size(p) == bigSize;
         }},
        {"a folder",
         [](const std::filesystem::path& p) {
             std::filesystem::create_directory(p);
             // With a file inside, the folder cannot go by a plain remove, and a folder made anew
             // in its place would be noticed.
             std::ofstream(p / "inside.txt") << "mine";
         },
         [](const std::filesystem::path& p) {
             return std::filesystem::is_directory(p) && std::filesystem::exists(p / "inside.txt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before leaves a new settings file and a kept copy; remove_all clears both
        // whether they are files or folders.
        std::filesystem::remove_all(iniPath());
        std::filesystem::remove_all(iniPath().string() + ".unreadable");
        c.make(iniPath());
        SettingsStore store(iniPath()); // a new start
        const SettingsModel m = LoadSettings(store);
        expectDefaults(m);
        // rfind from position 0 tests only the beginning, since the reason after the path differs
        // between the cases.
        EXPECT_EQ(m.loadNotice.rfind(iniPath().string() + ": ", 0), 0u) << m.loadNotice;
        // Loading alone has not moved or changed the thing; that waits for the first write.
        EXPECT_TRUE(c.intact(iniPath()));

        ASSERT_TRUE(store.PutSetting("SlaveAddress", "58"));
        EXPECT_TRUE(c.intact(iniPath().string() + ".unreadable"));
        // The version line goes in with the first changed setting. Without it the next start would
        // take this file for a foreign one and discard it.
        EXPECT_EQ(readIni(), "[OrvixOption]\nversion=VALMORINE Orvix 1.9b\nSlaveAddress=58\n");
    }
}

TEST_F(LoadSettingsTest, TheWindowAndCommandLineSayOnceThatTheFileWasNotRead) {
    // A directory at the settings path makes reading fail with EISDIR, which the expected text
    // below relies on.
    std::filesystem::create_directory(iniPath());
    test::RecordingSink sink;
    {
        // The inner scope ends the core before the sink is examined, so a notice repeated while it
        // shuts down would be counted too.
        AppCore core(sink, iniPath());
        EXPECT_FALSE(core.model.loadNotice.empty());
    }
    const auto bar = sink.barSeen();
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0], iniPath().string() + ": " + std::strerror(EISDIR) +
                          std::string(kSettingsUnreadableNote));
    // Neither starting nor ending the core has replaced the folder.
    EXPECT_TRUE(std::filesystem::is_directory(iniPath()));
}

// Paths are stored inside values; one longer than any fixed buffer comes back whole.
TEST_F(LoadSettingsTest, LongPathsRoundTripWhole) {
    HexWriteSetting s;
    s.verify = true;
    // The path is 1 + 300 + 1 + 400 + 4 = 706 characters long. Only the text is stored; the file
    // need not exist.
    s.path = "/" + std::string(300, 'd') + "/" + std::string(400, 'f') + ".hex";
    ASSERT_TRUE(s.save(store()));
    // A second store on the same path does the reading, so the value has to come from the disk.
    EXPECT_EQ(HexWriteSetting::load(SettingsStore(iniPath())), s);
}

} // namespace
} // namespace orvix
