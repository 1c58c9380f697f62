// orvix-cli config and ogm end to end: the real binary, its own settings home, and for the
// target write the virtual bridge in this process so the chip's registers can be read after.
#include "core/gen/ConfigGenerator.h"
#include "core/gen/TemplateSources.h"
#include "core/settings/Credential.h"
#include "core/settings/SettingsStore.h"
#include "sim/VirtualBridge.h"
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvix {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using namespace std::string_literals;

// One 16-byte record at address 0 and the end record. The address lies outside the configuration
// area at 0x3C00, so a test can see that foreign records survive. The checksum brings the byte sum
// to zero: 0x10 + 0x78 + 0x78 = 0x100.
constexpr const char* kImage = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
constexpr const char* kAdminPassword = "admin-pw";
constexpr const char* kUserPassword = "user-pw";

// Each test gets its own temporary home, which holds the settings, the input and output files and
// the captured stderr. err() gives the stderr of the latest run, so it has to be read before the
// next one.
class ConfigCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing binary gives
        // one clear message instead of a row of failed runs.
        if (!fs::exists(test::cliBinary())) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err");
    }
    // With `input` on standard input.
    CliRun runWithInput(const std::string& args, const std::string& input) {
        const fs::path in = write("stdin", input);
        // The arguments pass through a shell, which performs this redirect; that is also why paths
        // are put in single quotes.
        return run(args + " <'" + in.string() + "'");
    }
    std::string err() { return slurp(home.path() / "err"); }
    fs::path write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the path is returned. Binary mode keeps line endings as given.
        std::ofstream(home.path() / name, std::ios::binary) << text;
        return home.path() / name;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        // A file that does not exist yields an empty string, so a comparison with expected text
        // fails rather than the helper.
        s << in.rdbuf();
        return s.str();
    }
    // Passwords of both levels, with few rounds so the test stays quick.
    void setPasswords() {
        SettingsStore store(home.iniFile());
        // A fixed salt makes the records the same on each run. The assertions below leave just
        // this helper when they fail, not the test that called it.
        const std::vector<uint8_t> salt(16, 7);
        ASSERT_TRUE(
            store.PutSetting(kAdminPasswordKey, makeCredentialRecord(kAdminPassword, salt, 1000)));
        ASSERT_TRUE(
            store.PutSetting(kUserPasswordKey, makeCredentialRecord(kUserPassword, salt, 1000)));
    }
    // Quoted for the shell. An empty name gives the home directory itself, which the --dir options
    // use.
    std::string p(const std::string& name) { return "'" + (home.path() / name).string() + "'"; }

    test::TempHome home;
};

TEST_F(ConfigCli, ShowPrintsItemsAndRecordsAndRefusesBadValues) {
    const CliRun r = run("config show");
    ASSERT_EQ(r.exitCode, 0) << err();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "TS_CH_NUM            8          0x3C00 0x0047  08");
    // The item's default of 100 is 0x0064, shown as two bytes with the high one first; the same 00
    // 64 stands at offset 4 of the 3C00 row below.
    EXPECT_NE(r.out.find("\nTSENCT_VAL_MODE_0    100        0x3C04 0x00A5  00 64\n"),
              std::string::npos);
    // The last column is the checksum the row would have as an Intel HEX record. For 3C00, the
    // length, address and data bytes add up to 2186, which is 0x8A in the low byte, and 0x100 -
    // 0x8A = 0x76.
    EXPECT_NE(r.out.find("\n\n3C00 080807020064C80000FFFFFFFFFFFFFF 76\n"
                         "3C10 012C012C012C012C012C012C012C012C 3C\n"
                         "3C20 00010203040506070001020304050607 5C\n"
                         "3C30 AAFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF E9\n"),
              std::string::npos)
        << r.out;

    // 1000 is 0x03E8. The setting has to appear both in the item and in the row built from it, so
    // the test checks the two views against each other.
    const CliRun json = run("config show --json --set TSENCT_VAL_MODE_0=1000");
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("{\"name\":\"TSENCT_VAL_MODE_0\",\"text\":\"1000\",\"flash\":"
                            "\"0x3C04\",\"ram\":\"0x00A5\",\"value\":1000,\"bytes\":\"03 E8\"}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"addr\":\"3C00\",\"data\":\"0808070203E8C80000FFFFFFFFFFFFFF\""),
              std::string::npos);

    struct Refusal {
        const char* args;
        const char* message;
    };
    // One case for each way a setting can be wrong: no number, an unknown symbolic name, a value
    // above 255 for a one-byte item, an unknown item, and a missing equals sign.
    const Refusal refusals[] = {
        {"--set TSENCT_VAL_MODE_0=abc", "TSENCT_VAL_MODE_0: \"abc\" is not a number\n"},
        {"--set TS_SR_DEFULT_MODE_0=TS8R_",
         "TS_SR_DEFULT_MODE_0: \"TS8R_\" names no noise filter\n"},
        {"--set TS_CH_NUM=300", "TS_CH_NUM: \"300\" does not fit in one byte\n"},
        {"--set NOPE=1", "--set NOPE=1: expected NAME=VALUE with an item's name\n"},
        {"--set TS_CH_NUM", "--set TS_CH_NUM: expected NAME=VALUE with an item's name\n"},
    };
    for (const Refusal& f : refusals) {
        const CliRun bad = run(std::string("config show ") + f.args);
        EXPECT_EQ(bad.exitCode, 2) << f.args;
        // Stdout must stay empty, which shows that the settings are checked before the first line
        // of the listing is printed.
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(err(), f.message);
    }
}

TEST_F(ConfigCli, HexConAndHeaderFiles) {
    const fs::path image = write("in.hex", kImage);
    // The quotes keep the space inside the value TS_CH5 is given, which is part of the name and
    // must reach the program intact.
    const CliRun hex =
        run("config hex --in '" + image.string() + "' --set 'TS_CH5=T S_NONE' -o " + p("out.hex"));
    ASSERT_EQ(hex.exitCode, 0) << err();
    // The image's own record stays first, the four area rows follow and the end record closes the
    // file. TS_CH5 turns the byte at 0x3C25 from 05 into FF, and the row's checksum moves from 5C
    // to 62 to match.
    EXPECT_EQ(slurp(home.path() / "out.hex"), ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                              ":103C0000080807020064C80000FFFFFFFFFFFFFF76\n"
                                              ":103C1000012C012C012C012C012C012C012C012C3C\n"
                                              ":103C20000001020304FF0607000102030405060762\n"
                                              ":103C3000AAFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE9\n"
                                              ":00000001FF\n");
    // The built-in template when no image is given.
    ASSERT_EQ(run("config hex -o " + p("t.hex")).exitCode, 0) << err();
    EXPECT_NE(slurp(home.path() / "t.hex").find(":103C0000080807020064C80000"), std::string::npos);

    // Changes the first and the last item of the file, so the two checks below cover both ends of
    // the list.
    ASSERT_EQ(run("config con --set TS_CH_NUM=4 --set LED_CH7=LED_NONE -o " + p("a.con")).exitCode,
              0);
    const std::string con = slurp(home.path() / "a.con");
    EXPECT_TRUE(con.starts_with(":: Touch Sensor Configuration\nTS_CH_NUM/4/\n")) << con;
    EXPECT_NE(con.find("\nLED_CH7/LED_NONE/\n:: END"), std::string::npos);

    // Loaded back, with an unknown line counted on the way.
    write("b.con", con + "\nOLD_ITEM/1/\n");
    // The value 4 has to survive the round trip. The unknown line stands after the END marker and
    // is reported on stderr without failing the run.
    const CliRun back = run("config show --con " + p("b.con"));
    ASSERT_EQ(back.exitCode, 0);
    EXPECT_TRUE(back.out.starts_with("TS_CH_NUM            4 ")) << back.out;
    EXPECT_NE(err().find("1 unknown line skipped"), std::string::npos) << err();

    ASSERT_EQ(run("config header --con " + p("a.con") + " -o " + p("c.h")).exitCode, 0);
    const std::string h = slurp(home.path() / "c.h");
    // The number is written as given, while the symbolic LED_NONE checked below becomes its byte
    // value 0xFF. Both checks include the exact line endings.
    EXPECT_TRUE(h.starts_with("#define CON_TS_CH_NUM\t 4\r\n")) << h;
    EXPECT_NE(h.find("#define CON_LED_CH7\t 0xFF\r\n\n"), std::string::npos);
}

// Input the generator refuses ends the run with exit code 2, a message that names the file or
// the item, and no output file.
TEST_F(ConfigCli, RefusedInputWritesNothing) {
    struct Case {
        const char* name;
        std::string args;
        std::string error;
    };
    const fs::path empty = write("empty.hex", "");
    const fs::path text = write("text.hex", "not a HEX file\n");
    // Length 0x20 and 64 hex digits make a well-formed 32-byte record with a correct checksum:
    // 0x20 + 0x3C + 32 * 0x11 ends in 0x7C, and 0x7C + 0x84 = 0x100. The refusal can therefore
    // come just from the row length.
    const fs::path wide =
        write("wide.hex", ":203C0000" + std::string(64, '1') + "84\n:00000001FF\n");
    const fs::path con = write("tab.con", "TS_CH_NUM/8\t/\n");
    const Case cases[] = {
        {"empty image", "config hex --in " + p("empty.hex"), empty.string() + ": no HEX records\n"},
        {"text image", "config hex --in " + p("text.hex"),
         text.string() + ": line 1 is not a HEX record\n"},
        {"32-byte area record", "config hex --in " + p("wide.hex"),
         std::string(gen::kConfigRowsMessage) + "\n"},
        {"control character in a .con", "config hex --con " + p("tab.con"),
         con.string() + ": line 1: TS_CH_NUM: the value holds a control character (0x09)\n"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args + " -o " + p("out.hex"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(err(), c.error);
        // The cases share one output name, so a file left by one of them would also fail those
        // after it.
        EXPECT_FALSE(fs::exists(home.path() / "out.hex"));
    }
}

TEST_F(ConfigCli, SourcesAndOgmNeedTheirAccessLevel) {
    setPasswords();
    // Without a password no level is granted. The run ends with 1 here, unlike the 2 used for
    // refused input.
    const CliRun none = run("config sources --dir " + p(""));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(err(), "Password Error\n");
    // The user password is correct but its level is too low for the sources, and the message is
    // the same as for no password.
    EXPECT_EQ(runWithInput("config sources --password-stdin --dir " + p(""), kUserPassword + "\n"s)
                  .exitCode,
              1);
    EXPECT_EQ(err(), "Password Error\n");
    EXPECT_EQ(run("ogm --dir " + p("")).exitCode, 1);
    EXPECT_EQ(err(), "Password Error\n");

    // The user level makes the OGM project; without built-in templates it names the missing one.
    const bool templates = !res::find(gen::kOgmResourceType, gen::kOgmTemplates[0].id).empty();
    const fs::path hex = write("one.hex", ":00000001FF\n");
    const CliRun ogm =
        runWithInput("ogm --password-stdin --slave 5A --hex '" + hex.string() + "' --dir " + p(""),
                     kUserPassword + "\n"s);
    // The folder is printed in both outcomes, so this check comes before the branch. The next line
    // cuts off the newline at the end.
    ASSERT_FALSE(ogm.out.empty()) << err();
    const fs::path folder = ogm.out.substr(0, ogm.out.size() - 1);
    EXPECT_EQ(folder.parent_path(), home.path());
    EXPECT_TRUE(folder.filename().string().starts_with("ZQ52OGM["));
    if (templates) {
        EXPECT_EQ(ogm.exitCode, 0) << err();
        EXPECT_TRUE(slurp(folder / "i2cmaster.h").starts_with("\n#define SLA1_ADDR\t0x5A\n\r"));
        // The HEX file becomes a C array of its raw record bytes: the digits of :00000001FF give
        // 00, 00, 00, 01 and ff, checksum included.
        EXPECT_TRUE(slurp(folder / "hex.c").ends_with("{\n0x00,0x00,0x00,0x01,0xff,\n};\n"));
    } else {
        EXPECT_EQ(ogm.exitCode, 1);
        EXPECT_NE(err().find("is missing"), std::string::npos) << err();
    }
    EXPECT_EQ(run("ogm --slave 5AB --dir " + p("")).exitCode, 1);

    // The administrator level remembered by the settings passes without a password.
    {
        SettingsStore store(home.iniFile());
        // Copies the stored administrator record to the key for the remembered password. The
        // enclosing block ends the store's life before the next run reads the same file.
        ASSERT_TRUE(store.PutSetting(kPasswordKey, store.GetSetting(kAdminPasswordKey, "")));
    }
    const CliRun src = run("config sources --set TS_CH_NUM=3 --dir " + p(""));
    ASSERT_FALSE(src.out.empty()) << err();
    const fs::path project = src.out.substr(0, src.out.size() - 1);
    EXPECT_TRUE(project.filename().string().starts_with("ZQ710["));
    if (!res::find(gen::kZq710ResourceType, gen::kZq710Templates[0].id).empty()) {
        EXPECT_EQ(src.exitCode, 0) << err();
        // The --set value must reach the generated header: TS_CH_NUM is 3 here.
        EXPECT_TRUE(
            slurp(project / "Configuration.h").starts_with("#define CON_TS_CH_NUM\t 3\r\n"));
    } else {
        EXPECT_EQ(src.exitCode, 1);
    }
}

TEST_F(ConfigCli, WriteTargetLeavesTheItemsInTheChipsRegisters) {
    sim::Options o;
    // Replies come at once, so the test does not wait for a simulated line rate.
    o.wireDelay = false;
    sim::VirtualBridge bridge(o);
    std::string error;
    // The bridge has to be running before its tty path is handed to the program, which opens it
    // from another process.
    ASSERT_TRUE(bridge.start(&error)) << error;
    const CliRun r = run("config write-target --port '" + bridge.ttyPath() +
                         "' --device KV2 --set TSENCT_VAL_MODE_0=1000 --set 'TS_CH5=T S_NONE'");
    ASSERT_EQ(r.exitCode, 0) << err();
    // There are more register writes than numbered steps because a step can take several writes.
    // The 42 is checked again below against what the bridge received.
    EXPECT_NE(err().find("[33/33] SLA : 0xC8, 0x4A, 0xAA\n42 register writes sent\n"),
              std::string::npos)
        << err();
    sim::Target& chip = bridge.target();
    // These values are read straight from the simulated chip, so they do not depend on what the
    // program claims to have written. 0x47 is the RAM address that config show lists for
    // TS_CH_NUM, whose default is 8.
    EXPECT_EQ(chip.peek(0x47), 8);
    // 1000 is 0x03E8, split over two registers with the high byte at the lower address.
    EXPECT_EQ(chip.peek(0xA5), 0x03);
    EXPECT_EQ(chip.peek(0xA6), 0xE8);
    EXPECT_EQ(chip.peek(0x55), 0xFF);
    EXPECT_EQ(chip.peek(0x77), 0x2C);
    EXPECT_EQ(chip.peek(0x63), 0x07);
    EXPECT_EQ(chip.peek(0x4A), 0xAA);

    // The writes in plan order, the magic code the last of them.
    std::vector<std::string> writes;
    for (const auto& c : bridge.commandLog()) {
        // The log can hold other commands, such as reads, so just the register writes are kept, in
        // the order they arrived.
        if (c.starts_with("$ZQ10wbit,")) {
            writes.push_back(c);
        }
    }
    // A fatal check, because the indexing and back() below need the entries to exist.
    ASSERT_EQ(writes.size(), 42u);
    // A two-byte item goes out as two writes, 03 to 0x00A5 and then E8 to 0x00A6; each argument is
    // sent as four hex digits.
    EXPECT_EQ(writes[4], "$ZQ10wbit,00c8,00a5,0003,0000,0000#OK");
    EXPECT_EQ(writes[5], "$ZQ10wbit,00c8,00a6,00e8,0000,0000#OK");
    EXPECT_EQ(writes.back(), "$ZQ10wbit,00c8,004a,00aa,0000,0000#OK");

    // A refused value never reaches the link.
    EXPECT_EQ(run("config write-target --port '" + bridge.ttyPath() +
                  "' --device KV2 --set CH0_MAX=70000")
                  .exitCode,
              2);
    // 70000 is above 65535, the most two bytes can hold, so the run ends with 2 like other refused
    // values.
    EXPECT_EQ(err(), "CH0_MAX: \"70000\" does not fit in two bytes\n");
}

TEST_F(ConfigCli, EraseOpensThePortAndSendsTheEraseCommand) {
    sim::Options o;
    o.wireDelay = false;
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    const CliRun r = run("config erase --port '" + bridge.ttyPath() + "' --device KV2");
    ASSERT_EQ(r.exitCode, 0) << err();
    // Read from the chip itself: the register must hold 0x81 after the run, which shows that the
    // command arrived and was not just reported.
    EXPECT_EQ(bridge.target().peek(0x35), 0x81);
    const std::string e = err();
    EXPECT_TRUE(e.starts_with("Port open : Pass\n")) << e;
    // The matched text fixes the order: the supply and the I2C read test are reported as passed
    // before the command is sent.
    EXPECT_NE(e.find("VDD : Pass\nI2C Read Test : Pass\nSend Command\n"), std::string::npos) << e;
}

} // namespace
} // namespace orvix
