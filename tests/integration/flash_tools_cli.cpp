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
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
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
        {"isp write-info 00 00", 2, ""}, // no --yes: nothing is touched
        // Data and addresses that cannot be written are refused before the link is opened.
        {"isp write-row 3C10 zz", 2, ""},
        {"isp write-row 3C10 '12 3'", 2, ""},
        {"isp write-row 3C10 ''", 2, ""},
        {"isp write-row 12345 00", 2, ""},
        {"isp write-row 0x10 00", 2, ""},
        {"isp write-info 'FF FF' 'G0' --yes", 2, ""},
        // A row over earlier firmware (never erased) keeps bits it had: it does not read back.
        {"isp write-row 0120 '00 11 22 33'", 1, ""},
        {"isp write-row 3C10 '00 11 22 33' --sim-fault bitflip=1", 1, ""},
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
    // The touch configuration area leaves the factory blank, so a row written there reads back.
    std::string out;
    ASSERT_EQ(cli("isp write-row 3C10 '00 11 22 33' --json", out), 0) << out;
    EXPECT_NE(out.find("\"addr\":\"3C10\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"data\":\"00112233FFFFFFFF"), std::string::npos) << out;
    EXPECT_NE(out.find("\"result\":\"PASS\""), std::string::npos);
}

// A bridge that drops replies, stays silent to one command word or goes away mid-run never
// lets a flash or ISP command exit 0.
TEST_F(FlashToolsCli, NoSuccessForWhatTheBridgeDidNotComplete) {
    const auto hex = dir.write("fw.hex", ":10000000000102030405060708090A0B0C0D0E0F78\n"
                                         ":10001000101112131415161718191A1B1C1D1E1F68\n"
                                         ":00000001FF\n");
    const std::string flash = "flash write '" + hex.string() + "' --verify";
    const std::string row = "isp write-row 3C10 '00 11 22 33'";
    const std::string info = "isp write-info '01 02 03 04 05 06 07 08' '11 12 13 14 15 16 5A A5' "
                             "--yes";
    const std::string cases[] = {
        flash + " --sim-fault drop=1",
        flash + " --sim-fault mute=isp_erase_chip",
        flash + " --sim-fault mute=isp_read_flash",
        flash + " --sim-fault unplug-after=6",
        "flash ringread --sim-fault mute=isp_read_if",
        "flash ringread --sim-fault unplug-after=4",
        "isp read --sim-fault drop=1",
        "isp read --sim-fault mute=isp_read_flash",
        "isp read --sim-fault unplug-after=4",
        "isp info --sim-fault unplug-after=10",
        "isp info --con --sim-fault mute=isp_read_if",
        row + " --sim-fault mute=isp_read_flash",
        row + " --sim-fault unplug-after=4",
        row + " --sim-fault drop=1",
        info + " --sim-fault mute=isp_write_if",
        info + " --sim-fault unplug-after=12",
        info + " --sim-fault drop=1",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_EQ(cli(args, out), 1) << out;
    }
}

} // namespace
} // namespace orvix
