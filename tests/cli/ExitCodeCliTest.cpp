// orvix-cli's exit codes, error texts and help: the real binary, its own settings home. A script
// on a production line branches on 0 / 1 / 2 and reads the reason, so every case pins both.
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvix {
namespace {

namespace fs = std::filesystem;
using test::CliRun;

// Every run in a test shares one settings home and one err file. Each run replaces that file, so
// err() describes the latest run only and must be read before the next one.
class ExitCodeCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::cliBinary())) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    // The arguments are shell text, not a list: paths need quotes, and '$SLAG#' is quoted so that
    // the shell does not expand $SLAG.
    CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err");
    }
    // Reads in binary mode, so the exact comparisons below see the line ends as they were written.
    // A file that is not there reads as "".
    std::string err() {
        std::ifstream in(home.path() / "err", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    test::TempHome home;
};

TEST_F(ExitCodeCli, BadUsageAndInputExitTwoAndNameTheValue) {
    const std::string dir = home.path().string();
    const struct {
        std::string args;
        // The text is searched for anywhere in stderr, so a row holds only the words a user needs:
        // the rejected value, the option or the reason.
        std::string message; // part of stderr
    } cases[] = {
        {"", "subcommand"},
        {"no-such-command", "no-such-command"},
        {"reg read --sim --no-such-option", "--no-such-option"},
        {"reg write --sim 10", "VALUE"},
        {"panel track --sim --panel-x 3", "3"},
        // The virtual panel's options belong to the commands that read panel frames.
        {"reg read --sim --panel-x 10", "--panel-x"},
        {"script run --sim --panel mutual x.ifc", "--panel"},
        {"reg read 28", "no port given: use --port PATH"},
        {"send '$SLAG#'", "no port given"},
        {"reg read --sim 10-ff", "register outside 0x00-0xFE: 10-ff"},
        {"reg read --sim --all 28", "--all and register addresses exclude each other"},
        {"reg write --sim 10 zz", "value is not hexadecimal: 'zz'"},
        {"reg read --sim --chip ZQ999 28", "unknown chip model: ZQ999"},
        {"reg read --sim --mode 9BIT 28", "unknown mode: 9BIT"},
        {"reg read --sim --sim-fault drop=7 28", "drop"},
        {"reg read --port /dev/null --sim-fault drop=0.1 28", "--sim-fault drop=0.1 needs --sim"},
        {"reg read --sim --port /dev/null 28", "--sim and --port /dev/null exclude each other"},
        {"script show '" + dir + "/missing.ifc'", dir + "/missing.ifc: no such file"},
        {"script show '" + dir + "'", dir + ": is a directory"},
        {"script run --sim '" + dir + "/missing.ifc'", "missing.ifc: no such file"},
        {"send --sim", "COMMAND"},
    };
    // The checks are EXPECT, so one failing row does not hide the ones after it. Empty stdout is
    // part of the contract: a script that captures the output must not take an error for data.
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << err();
        EXPECT_NE(err().find(c.message), std::string::npos) << c.args << "\n" << err();
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// The argument parser's own codes (105, 106, 109, ...) never reach a script.
TEST_F(ExitCodeCli, EveryCommandMapsParserErrorsToTwo) {
    // The list is kept by hand, so a new top-level command has to be added here to be covered.
    // Looking for the option's name in stderr shows that the 2 came from this option and not from
    // some other complaint, such as a missing subcommand.
    for (const char* command :
         {"boot", "bridge-upgrade", "config", "convert", "flash", "hex", "isp", "monitor", "record",
          "ogm", "panel", "ports", "rec2xls", "reg", "script", "send"}) {
        const CliRun r = run(std::string(command) + " --no-such-option");
        EXPECT_EQ(r.exitCode, 2) << command << "\n" << err();
        EXPECT_NE(err().find("--no-such-option"), std::string::npos) << command;
    }
}

TEST_F(ExitCodeCli, JsonErrorsAreJsonObjects) {
    CliRun r = run("reg write --sim 10 zz --json");
    EXPECT_EQ(r.exitCode, 2);
    // The whole of stderr is compared: one object, one newline and nothing around it.
    EXPECT_EQ(err(), "{\"error\":\"value is not hexadecimal: 'zz' (e.g. 1f or 0x1F)\","
                     "\"exitCode\":2}\n");

    // Here parsing itself fails, yet the error must still be JSON. The --json switch therefore has
    // to take effect even when the rest of the command line is rejected.
    r = run("reg read --json --no-such-option");
    EXPECT_EQ(r.exitCode, 2);
    const std::string e = err();
    // rfind with position 0 can match only at the start, so this is a prefix test. The parser's
    // own wording in the middle is left open.
    EXPECT_EQ(e.rfind("{\"error\":\"", 0), 0u) << e;
    EXPECT_NE(e.find("--no-such-option"), std::string::npos) << e;
    // The tail is 15 characters long, counting the newline; a change to the expected text needs a
    // new count.
    EXPECT_EQ(e.substr(e.size() - 15), ",\"exitCode\":2}\n") << e;

    // Every line is an object, also on success.
    r = run("reg read --sim --no-wire-delay --json -v 28");
    EXPECT_EQ(r.exitCode, 0);
    std::istringstream lines(err());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("{\"message\":", 0), 0u) << line;
    }
}

TEST_F(ExitCodeCli, HelpShowsTheTableAndOnlyTheOptionsThatApply) {
    CliRun r = run("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Exit codes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2  bad usage or input"), std::string::npos) << r.out;

    r = run("reg read --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--sim"), std::string::npos);
    // "--panel" is also the start of "--panel-x", so this one search rules out both options.
    EXPECT_EQ(r.out.find("--panel"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--truth"), std::string::npos) << r.out;

    r = run("panel track --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--panel-x"), std::string::npos) << r.out;

    r = run("script --help");
    EXPECT_EQ(r.exitCode, 0);
    // The words are matched letter for letter, "Funtion" included; correcting the spelling on one
    // side only would fail the test.
    for (const char* word :
         {".ifc file", ":: I2C Funtion Configuration", "FORs", "Jump", "Step", ":: END"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace orvix
