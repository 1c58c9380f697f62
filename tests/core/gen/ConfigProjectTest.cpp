// The two source-project writers: the touch firmware's templates with the generated
// configuration files, and the OGM board project with its slave address and hex.c.
#include "core/gen/ConfigOgm.h"
#include "core/gen/ConfigSources.h"
#include "core/gen/GenTestSupport.h"
#include "core/gen/TemplateSources.h"
#include "core/graph/DatedPath.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace orvix::gen {
namespace {

namespace fs = std::filesystem;

// A fixed time makes the dated folder names repeatable. The tests hand it to both writers together
// with made-up templates, then read the new folder back, so file names, contents and the point
// where a failed run stops can be checked without the real firmware templates.
constexpr std::time_t kWhen = 1733931012;

// Every template present as "<type> <id>\n", except the ids in `missing`.
struct FakeTemplates {
    std::set<int> missing;
    // The lookup returns spans into these strings. Map nodes do not move when others are added, so
    // a span stays valid while later templates are looked up.
    std::map<std::pair<std::string, int>, std::string> texts;

    ResourceLookup lookup() {
        // The lambda keeps a pointer to this object, which must therefore outlive it. It reads
        // missing at the time of the call, so ids set after lookup() still count.
        return [this](std::string_view type, int id) -> std::span<const unsigned char> {
            if (missing.contains(id)) {
                // An empty span is the sign for a template that is not there; the id alone
                // decides, whatever the type.
                return {};
            }
            auto& t = texts[{std::string(type), id}];
            t = std::string(type) + " " + std::to_string(id) + "\n";
            return {reinterpret_cast<const unsigned char*>(t.data()), t.size()};
        };
    }
};

class ConfigProject : public test::FolderTest {
protected:
    // Lists the folder's direct entries by name. Being a set, it can be compared whole, as
    // directory order is not defined.
    std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            out.insert(e.path().filename().string());
        }
        return out;
    }
    FakeTemplates fake;
};

TEST_F(ConfigProject, SourcesHoldTheGeneratedConfigurationBesideTheTemplates) {
    ConfigCells cells = defaultConfigCells();
    cells[kFirstTouchPort + 5] = "T S_NONE";
    const ProjectWriteResult r = writeTemplateSources(dir, cells, kWhen, fake.lookup());
    ASSERT_TRUE(r.ok) << r.error;
    // The expected name is built from local time like the real one, so the test passes in each
    // time zone.
    std::tm local{};
    localtime_r(&kWhen, &local);
    EXPECT_EQ(r.folder, dir / ("ZQ710" + graph::formatTime("[%y%m%d_%H%M%S]", local)));
    EXPECT_EQ(r.filesWritten, 44);
    // 44 files written and 44 names found: no file was written over another, which the counter
    // alone would not show.
    EXPECT_EQ(names(r.folder).size(), 44u);

    EXPECT_EQ(slurp(r.folder / "main.c"), "ZQ710 158\n");
    EXPECT_EQ(slurp(r.folder / "configuration.c"), "\n#include \"Configuration.h\"\n\n\n");
    // The templates for the two generated files are kept too, under a name with an added
    // underscore, so they do not overwrite the generated text.
    EXPECT_EQ(slurp(r.folder / "configuration.c_"), "ZQ710 248\n");
    EXPECT_EQ(slurp(r.folder / "Configuration.h"), configurationHeaderText(cells));
    EXPECT_EQ(slurp(r.folder / "Configuration.h_"), "ZQ710 249\n");
    EXPECT_NE(slurp(r.folder / "Configuration.h").find("#define CON_TS_CH5\t 0xFF\r\n"),
              std::string::npos);
}

TEST_F(ConfigProject, AMissingTemplateStopsTheRunAndIsNamed) {
    fake.missing = {170};
    const ProjectWriteResult r =
        writeTemplateSources(dir, defaultConfigCells(), kWhen, fake.lookup());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "template ZQ710 170 (sensing.h) is missing");
    // The run stops at the missing template but does not clean up: the 12 files written before it
    // stay in the folder, and r.folder still names it.
    EXPECT_EQ(r.filesWritten, 12);
    EXPECT_TRUE(fs::exists(r.folder / "sensing.c"));
    EXPECT_FALSE(fs::exists(r.folder / "sensing.h"));
    EXPECT_FALSE(fs::exists(r.folder / "Configuration.h"));

    fake.missing = {196};
    const fs::path hex = write("one.hex", ":00000001FF\n");
    const OgmWriteResult o = writeOgmProject(dir / "ogm", "C8", hex, kWhen, fake.lookup());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "template ZQ52OGM 196 (sfr.h) is missing");
    // The HEX file itself is fine, but the run ends at the template before hex.c is made.
    EXPECT_FALSE(o.hexWritten);
    EXPECT_EQ(names(o.folder),
              (std::set<std::string>{"main.c", "hex.h", "i2cmaster.c", "i2cmaster.h"}));
}

TEST_F(ConfigProject, OgmProjectTakesTheSlaveAddressAndMakesHexC) {
    const fs::path hex = write("one.hex", ":00000001FF\n");
    const OgmWriteResult r = writeOgmProject(dir, "5A", hex, kWhen, fake.lookup());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.hexWritten);
    EXPECT_EQ(r.folder.filename().string().substr(0, 8), "ZQ52OGM[");
    EXPECT_EQ(names(r.folder).size(), 25u);
    // The address line goes before the template's own text, which follows unchanged.
    EXPECT_EQ(slurp(r.folder / "i2cmaster.h"), "\n#define SLA1_ADDR\t0x5A\n\rZQ52OGM 195\n");
    // The array holds the record's digit pairs without the colon: count 00, address 00 00, type 01
    // and checksum ff. The comment shows the absolute path, even if the caller gave a relative
    // one.
    EXPECT_EQ(slurp(r.folder / "hex.c"), "\n/*------------------------------------------\n  " +
                                             fs::absolute(hex).string() +
                                             "\n------------------------------------------*/\n\n"
                                             "#include \"hex.h\"\n"
                                             "unsigned char code hexArry[] = {\n"
                                             "0x00,0x00,0x00,0x01,0xff,\n};\n");
    EXPECT_FALSE(fs::exists(r.folder / "hex.c_"));

    // Without a HEX file no hex.c; a bad slave text or an unreadable file makes nothing.
    const OgmWriteResult bare =
        writeOgmProject(dir / "b", "C8", std::nullopt, kWhen, fake.lookup());
    EXPECT_TRUE(bare.ok);
    EXPECT_FALSE(fs::exists(bare.folder / "hex.c"));
    // The slave text has to be two hex digits: these are none, three, a letter outside A to F, and
    // one digit with a line feed.
    for (const char* bad : {"", "5AB", "G1", "5\n"}) {
        EXPECT_FALSE(writeOgmProject(dir / "c", bad, std::nullopt, kWhen, fake.lookup()).ok);
    }
    EXPECT_FALSE(writeOgmProject(dir / "d", "C8", dir / "none.hex", kWhen, fake.lookup()).ok);
    // Both refusals come before the folder is created, so a failed call leaves nothing on disk.
    EXPECT_FALSE(fs::exists(dir / "c"));
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(ConfigOgmText, ArrayKeepsEveryCommaWhateverTheLineEnds) {
    for (const char* text : {":00000001FF", ":00000001FF\n", ":00000001FF\r\n"}) {
        const std::string c = ogmHexCText(text, "p");
        // The record has 11 characters, so text[11] is the terminating NUL when no line end
        // follows and CR or LF otherwise. A line end adds one break before the closing brace, and
        // CR LF adds no more than LF does.
        const std::string tail(text[11] ? "0x00,0x00,0x00,0x01,0xff,\n};\n"
                                        : "0x00,0x00,0x00,0x01,0xff,};\n");
        EXPECT_TRUE(c.ends_with("{\n" + tail)) << c;
    }
}

// A file name may hold line breaks and "*/": neither may end the comment that shows the path.
TEST(ConfigOgmText, PathCannotEndTheComment) {
    struct Case {
        std::string path;
        std::string shown;
    };
    // A slash after a star gets a backslash in front, which splits the closing mark; a star alone
    // stays. Each control character becomes one question mark, so CR LF gives two.
    const Case cases[] = {
        {"/fw/a*/b.hex", "/fw/a*\\/b.hex"},
        {"/fw/a\nb.hex", "/fw/a?b.hex"},
        {"/fw/**/\r\n*/x.hex", "/fw/**\\/??*\\/x.hex"},
        {"/fw/\x1b\x7f*.hex", "/fw/??*.hex"},
        {"/fw/plain.hex", "/fw/plain.hex"},
    };
    for (const Case& c : cases) {
        const std::string text = ogmHexCText(":00000001FF\n", c.path);
        const std::string head = "\n/*------------------------------------------\n  " + c.shown +
                                 "\n------------------------------------------*/\n\n#include";
        EXPECT_TRUE(text.starts_with(head)) << text;
        // The comment's own close is the only one, and the path stays on its line.
        EXPECT_EQ(text.find("*/"), head.size() - 12) << text;
        // The frame has five line feeds of its own; a sixth would mean that the path brought one
        // in.
        EXPECT_EQ(std::count(text.begin(), text.begin() + head.size(), '\n'), 5) << text;
    }
}

TEST(ConfigOgmText, SlaveTextIsStoredAndReadBackTwoCharacters) {
    // Declared before the store, so the temporary home is removed only after the store has been
    // destroyed.
    orvix::test::TempHome home;
    SettingsStore store(home.iniFile());
    EXPECT_EQ(loadOgmSlaveText(store), "C8");
    ASSERT_TRUE(storeOgmSlaveText(store, "5AB"));
    // The setting keeps all three characters as given. The cut to two happens on loading, so a
    // stored text that is too long still yields a usable address.
    EXPECT_EQ(store.GetSetting("MAKEFILESetting", ""), "5AB");
    EXPECT_EQ(loadOgmSlaveText(store), "5A");
}

// The built-in templates: both projects are complete. Skipped until the firmware templates
// are part of the build.
TEST_F(ConfigProject, BuiltInTemplatesMakeWholeProjects) {
    // The test is skipped only if both sets are absent. With just one of them built in it runs,
    // and the missing set makes it fail.
    if (res::find(kZq710ResourceType, kZq710Templates[0].id).empty() &&
        res::find(kOgmResourceType, kOgmTemplates[0].id).empty()) {
        GTEST_SKIP() << "firmware templates not built in";
    }
    const ProjectWriteResult src = writeTemplateSources(dir, defaultConfigCells(), kWhen);
    EXPECT_TRUE(src.ok) << src.error;
    // The same totals as with the made-up templates, 44 here and 25 below, so a template missing
    // from the build shows up.
    EXPECT_EQ(src.filesWritten, 44);
    const fs::path hex = write("one.hex", ":00000001FF\n");
    const OgmWriteResult ogm = writeOgmProject(dir, "C8", hex, kWhen);
    EXPECT_TRUE(ogm.ok) << ogm.error;
    EXPECT_EQ(ogm.filesWritten, 25);
}

} // namespace
} // namespace orvix::gen
