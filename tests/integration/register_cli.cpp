// orvix-cli reg and script commands end to end: the real binary against the virtual bridge.
#include "core/tools/I2cScript.h"
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace orvix {
namespace {

using test::CliRun;

class RegisterCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli = test::cliBinary();
        if (!std::filesystem::exists(cli)) {
            GTEST_SKIP() << "orvix-cli not built";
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
    EXPECT_EQ(bad.exitCode, 1);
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
    t[1][kScriptCmd] = "WRITE";
    t[1][kScriptSla] = "C8";
    t[1][kScriptMra] = "10";
    t[1][kScriptData] = "01";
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

} // namespace
} // namespace orvix
