// orvix-cli isp, boot and bridge-upgrade end to end: the real binary against its in-process
// virtual bridge, judged by exit code and stdout.
#include "core/flash/FlashTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvix {
namespace {

class FlashToolsCli : public ::testing::Test {
protected:
    void SetUp() override {
        exe = std::filesystem::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
        if (!std::filesystem::exists(exe)) {
            GTEST_SKIP() << "orvix-cli not built";
        }
    }
    // Exit code, with stdout in `out`.
    int cli(const std::string& args, std::string& out) {
        const auto capture = dir.path() / "out.txt";
        const std::string cmd = "ORVIX_HOME='" + dir.path().string() + "' '" + exe.string() + "' " +
                                args + " --sim --no-wire-delay >'" + capture.string() +
                                "' 2>/dev/null";
        const int status = std::system(cmd.c_str());
        std::ifstream in(capture);
        std::stringstream text;
        text << in.rdbuf();
        out = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path exe;
    test::FlashTempDir dir;
};

TEST_F(FlashToolsCli, ExitCodesFollowTheResults) {
    struct Case {
        std::string args;
        int exitCode;
        std::string outStart;
    };
    const Case cases[] = {
        {"isp read --from 0100 --to 0080", 0, "10\t0100\t00\t"},
        {"isp info --con", 0, "08\tFF00\tIN\t"},
        {"isp info --con --chip ZQ900", 1, "02\tFF02\tPRINT\tLDOCON : FF "},
        {"isp write-info 00 00", 1, ""}, // no --yes: nothing is touched
        {"boot version", 0, "12"},
        {"bridge-upgrade --internal --yes --sim-fault upgradestatus=83", 1, "Vorlan Update Fail !"},
        {"bridge-upgrade --internal --yes", 0, "Vorlan Update Success !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(cli(c.args, out), c.exitCode);
        EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart);
    }
}

TEST_F(FlashToolsCli, FeedEndsWithTheErrorStateInsteadOfWaiting) {
    const auto hex = dir.write("boot.hex", ":10100000000102030405060708090A0B0C0D0E0F68\n");
    std::string out;
    EXPECT_EQ(cli("boot feed '" + hex.string() + "' --timeout 1 --sim-fault bootstatus=E1", out),
              1);
    EXPECT_EQ(out, "0 lines, error state e1: ERROR STATE\n");
}

TEST_F(FlashToolsCli, WriteRowAndItsReRead) {
    std::string out;
    ASSERT_EQ(cli("isp write-row 0120 '00 11 22 33' --json", out), 0);
    EXPECT_NE(out.find("\"addr\":\"0120\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"result\":\"PASS\""), std::string::npos);
}

} // namespace
} // namespace orvix
