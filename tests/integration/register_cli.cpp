// orvix-cli reg and script commands end to end: the real binary against the virtual bridge.
#include "core/tools/I2cScript.h"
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

using test::CliRun;

// The connect sequence takes five commands: the bridge goes away two commands into the work.
constexpr int kUnplugAfter = 7;

// A WRITE step of slave C8, register 10.
void writeStep(ScriptTable& t, int row, const char* data) {
    t[row][kScriptCmd] = "WRITE";
    t[row][kScriptSla] = "C8";
    t[row][kScriptMra] = "10";
    t[row][kScriptData] = data;
}

class RegisterCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli = test::cliBinary();
        if (!std::filesystem::exists(cli)) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err");
    }
    std::string err() {
        std::ifstream in(home.path() / "err");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        const auto path = home.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    test::TempHome home;
    std::filesystem::path cli;
};

TEST_F(RegisterCli, ReadPrintsTheWindowColumnsAndRefusesOutsideTheMap) {
    const CliRun r = run("reg read --sim --no-wire-delay 28 fd-fe");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "28 13  19 FW_VER\nFD  0   0 -\nFE  0   0 -\n");

    const CliRun bad = run("reg read --sim --no-wire-delay 10-ff");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(err().find("register outside 0x00-0xFE: 10-ff"), std::string::npos);
}

TEST_F(RegisterCli, WriteShowsTheReadBack) {
    const CliRun r = run("reg write --sim --no-wire-delay 10,20 0x1c8 --json");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "[{\"address\":\"10\",\"h\":\"C8\",\"d\":\"200\",\"value\":200,\"name\":\"-\"},"
              "{\"address\":\"20\",\"h\":\"C8\",\"d\":\"200\",\"value\":200,\"name\":\"-\"}]\n");
}

TEST_F(RegisterCli, ScriptRunsToEndAndShowRoundTrips) {
    ScriptTable t = I2cScript::freshTable();
    t[0][kScriptCmd] = "FORs";
    t[0][kScriptLoop] = "2";
    writeStep(t, 1, "01");
    t[2][kScriptCmd] = "FORe";
    t[3][kScriptCmd] = "END";
    const std::string file = writeFile("s.ifc", formatIfc(t));

    const CliRun r = run("script run --sim --no-wire-delay --seconds 20 '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << err();
    EXPECT_EQ(r.out, "step 001 FORs loop 2\nstep 002 WRITE C8 10 01\nstep 003 FORe loop 1\n"
                     "step 002 WRITE C8 10 01\nstep 003 FORe loop 0\nstep 004 END\n");

    const CliRun show = run("script show '" + file + "'");
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(show.out, formatIfc(t) + "\n");

    // A script without END ends at the time limit, not with success.
    const std::string endless = writeFile("e.ifc", formatIfc(I2cScript::freshTable()));
    EXPECT_EQ(run("script run --sim --no-wire-delay --seconds 0.3 '" + endless + "'").exitCode, 1);
    EXPECT_NE(err().find("time limit"), std::string::npos);
}

// A value that is not hexadecimal is refused before anything is written (the window's rule
// would write 0x00).
TEST_F(RegisterCli, WriteRefusesAValueThatIsNotHexadecimal) {
    for (const char* value : {"zz", "1g", "0x", "''", "-1", "'12 '", "'c 8'"}) {
        const CliRun r = run(std::string("reg write --sim --no-wire-delay 10 ") + value);
        EXPECT_EQ(r.exitCode, 2) << value;
        EXPECT_EQ(r.out, "") << value;
        EXPECT_NE(err().find("value is not hexadecimal"), std::string::npos) << value << err();
    }
}

// A register that does not hold what was written is a failed write, whatever the rows show.
TEST_F(RegisterCli, WriteFailsWhenARegisterReadsBackOtherwise) {
    const CliRun r = run("reg write --sim --no-wire-delay --sim-fault mute=ZQ10wbit 10,20 c8");
    EXPECT_EQ(r.exitCode, 1) << err();
    EXPECT_EQ(r.out, "10  0   0 -\n20  0   0 -\n");
    EXPECT_NE(err().find("register 10: wrote C8, reads back 00"), std::string::npos) << err();
    EXPECT_NE(err().find("register 20: wrote C8, reads back 00"), std::string::npos) << err();
}

// Both commands say which rows a run passes over, by row number; the run still follows the
// table's rules and ends at END.
TEST_F(RegisterCli, ScriptReportsTheRowsARunPassesOver) {
    ScriptTable t = I2cScript::freshTable();
    t[0][kScriptCmd] = "READ";
    t[1][kScriptCmd] = "JUMP";
    t[1][kScriptJump] = "101";
    writeStep(t, 2, "1FF01");
    t[3][kScriptCmd] = "END";
    const std::string file = writeFile("w.ifc", formatIfc(t));
    const std::string expected = file + ": row 1: unknown command word \"READ\"";
    const std::string jump = file + ": row 2: jump to row \"101\", which does not exist";
    const std::string wide = file + ": row 3: Data 1FF01 does not fit 16 bits";

    const CliRun show = run("script show '" + file + "'");
    EXPECT_EQ(show.exitCode, 0);
    for (const std::string& line : {expected, jump, wide}) {
        EXPECT_NE(err().find(line), std::string::npos) << line << "\n" << err();
    }

    const CliRun r = run("script run --sim --no-wire-delay --seconds 20 '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << err();
    EXPECT_EQ(r.out, "step 001 READ\nstep 002 JUMP to 101\nstep 003 WRITE C8 10 1FF01\n"
                     "step 004 END\n");
    for (const std::string& line : {expected, jump, wide}) {
        EXPECT_NE(err().find(line), std::string::npos) << line << "\n" << err();
    }

    // The start marker on the END row: a run ends at once, and both commands say so.
    t = I2cScript::freshTable();
    t[0][kScriptStep] = "";
    t[0][kScriptCmd] = "WRITE";
    t[1][kScriptCmd] = "END";
    t[1][kScriptStep] = "O";
    const std::string ended = writeFile("o.ifc", formatIfc(t));
    const std::string marker = ended + ": row 2: the start marker \"O\" stands on this END row";
    EXPECT_EQ(run("script show '" + ended + "'").exitCode, 0);
    EXPECT_NE(err().find(marker), std::string::npos) << err();
    const CliRun once = run("script run --sim --no-wire-delay --seconds 20 '" + ended + "'");
    EXPECT_EQ(once.out, "step 002 END\n");
    EXPECT_NE(err().find(marker), std::string::npos) << err();
}

// Against a bridge that loses replies, stays silent or goes away, a register or script command
// never exits 0 for work it did not finish: an exit 0 always comes with every row read.
TEST_F(RegisterCli, FaultyBridgeNeverGivesSuccessForUnfinishedWork) {
    ScriptTable t = I2cScript::freshTable();
    for (int r = 0; r < 6; ++r) {
        writeStep(t, r, "01");
    }
    t[6][kScriptCmd] = "END";
    const std::string script = writeFile("f.ifc", formatIfc(t));
    const std::string sim = "--sim --no-wire-delay --sim-fault ";
    const std::string unplug = "unplug-after=" + std::to_string(kUnplugAfter);
    // A row whose H column is "-" was not read.
    const auto allRead = [](const std::string& out) {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (line.size() < 5 || line.substr(3, 2) == " -") {
                return false;
            }
        }
        return true;
    };
    const struct {
        std::string args;
        bool mustFail; // the fault certainly spoils the operation
    } cases[] = {
        {"reg read " + sim + "mute=ZQ50 28", true},
        {"reg read " + sim + unplug + " 00-1f", true},
        {"reg write " + sim + "mute=ZQ10wbit 28 5", true},
        {"reg write " + sim + unplug + " 10-1f 5", true},
        {"reg read " + sim + "drop=0.05 00-3f", false},
        {"reg write " + sim + "drop=0.05 10-3f 5", false},
        {"script run --seconds 20 " + sim + "drop=1 '" + script + "'", true},
        {"script run --seconds 20 " + sim + "mute=ZQ10wbit '" + script + "'", true},
        {"script run --seconds 20 " + sim + unplug + " '" + script + "'", true},
        {"script run --seconds 20 " + sim + "drop=0.05 '" + script + "'", false},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_NE(r.exitCode, -1) << c.args;
        if (c.mustFail) {
            EXPECT_EQ(r.exitCode, 1) << c.args << "\n" << r.out << err();
        }
        if (r.exitCode == 0) {
            EXPECT_TRUE(c.args.starts_with("script") || allRead(r.out)) << c.args << "\n" << r.out;
        } else {
            EXPECT_FALSE(err().empty()) << c.args;
        }
    }
}

} // namespace
} // namespace orvix
