// orvix-cli boot and bridge-upgrade against a virtual bridge the test holds, so that what the
// chip or the bridge really received can be compared with the exit code: a sequence of
// bootloader steps over one open port, and runs with faults that must never end in exit 0.
#include "core/flash/BootloaderTester.h"
#include "core/flash/BridgeUpgrade.h"
#include "core/flash/FlashTestFiles.h"
#include "integration/flash_peer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orvix {
namespace {

// Sixteen bytes at 0x1000 and four at 0x1010, then the end record.
const std::string kImage = std::string(kBootSampleLine) + "\n:0410100001020304D2\n:00000001FF\n";

class BootCli : public ::testing::Test {
protected:
    void SetUp() override {
        exe = std::filesystem::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
        if (!std::filesystem::exists(exe)) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    void startPeer(const std::string& faults = "") {
        peer = std::make_unique<test::FlashPeer>("ZQ710", faults);
        ASSERT_TRUE(peer->start()) << peer->error();
        peer->isp().eraseFlash();
    }
    // Exit code, with stdout in `out`; `target` is "--port PATH" or "--sim ...".
    int cli(const std::string& args, const std::string& target, std::string& out) {
        const auto capture = dir.path() / "out.txt";
        const std::string cmd = "ORVIX_HOME='" + dir.path().string() + "' '" + exe.string() + "' " +
                                args + " " + target + " --chip ZQ710 >'" + capture.string() +
                                "' 2>/dev/null";
        const int status = std::system(cmd.c_str());
        out = test::FlashTempDir::read(capture);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int onPeer(const std::string& args, std::string& out) {
        return cli(args, "--port '" + peer->path() + "' --device KV2", out);
    }
    bool imageProgrammed() const {
        return peer->isp().flashBytes(0x1000, 3) == std::vector<uint8_t>{0x00, 0x01, 0x02} &&
               peer->isp().flashBytes(0x1010, 4) == std::vector<uint8_t>{1, 2, 3, 4};
    }

    std::filesystem::path exe;
    test::FlashTempDir dir;
    std::unique_ptr<test::FlashPeer> peer;
};

TEST_F(BootCli, OneInvocationEntersErasesFeedsAndLeaves) {
    startPeer();
    const auto hex = dir.write("app.hex", kImage);
    std::string out;
    ASSERT_EQ(onPeer("boot enter erase feed '" + hex.string() + "' state exit", out), 0) << out;
    EXPECT_EQ(out, "enter: Write Ok!!\n"
                   "erase: Write Ok!!\n"
                   "feed: 3 lines, error state e0: PASS\n"
                   "state: 02\n"
                   "exit: Write Ok!!\n");
    EXPECT_TRUE(imageProgrammed());
    EXPECT_EQ(peer->bridge().target().peek(0xD3), 0x00); // left the bootloader
    // One start: the target was switched off once, at the beginning.
    const auto log = peer->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "$set_status,0006#OK"), 1);
}

TEST_F(BootCli, BadStepsAndFilesAreRefusedBeforeThePortIsOpened) {
    startPeer();
    const auto bad = dir.write("bad.hex", std::string(kBootSampleLine) + "\n:10ZZ\n");
    const std::string cases[] = {
        "boot enter jump",
        "boot enter feed",
        "boot feed '" + (dir.path() / "missing.hex").string() + "'",
        "boot enter feed '" + bad.string() + "'",
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args);
        std::string out;
        EXPECT_EQ(onPeer(args, out), 2);
    }
    EXPECT_TRUE(peer->log().empty());
}

TEST_F(BootCli, FaultsNeverEndInExitZero) {
    const auto hex = dir.write("app.hex", kImage);
    const std::string feed = "boot enter erase feed '" + hex.string() + "' --timeout 2";
    struct Case {
        std::string args;
        std::string faults;
    };
    const Case cases[] = {
        {"boot version", "drop=1"}, {"boot version", "mute=ZQ50"}, {"boot enter", "mute=ZQ10wbit"},
        {feed, "drop=1"},           {feed, "mute=ZQ10wbit"},       {feed, "mute=ZQ50"},
        {feed, "unplug-after=5"},  // during the erase
        {feed, "unplug-after=12"}, // in the middle of the first record
        {feed, "unplug-after=40"}, // at a later line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " with " + c.faults);
        startPeer(c.faults);
        std::string out;
        EXPECT_EQ(onPeer(c.args, out), 1) << out;
        peer->stop();
    }
    // Replies lost at random: exit 0 only when the chip really holds the image.
    for (const char* faults : {"drop=0.05", "drop=0.2"}) {
        SCOPED_TRACE(faults);
        startPeer(faults);
        std::string out;
        const int code = onPeer(feed, out);
        if (code == 0) {
            EXPECT_TRUE(imageProgrammed()) << out;
        } else {
            EXPECT_EQ(code, 1) << out;
        }
        peer->stop();
    }
}

TEST_F(BootCli, BridgeUpgradeFaultsAndRefusedImages) {
    struct Case {
        std::string args;
        std::string faults;
        int exitCode;
    };
    const auto cut = dir.write("cut.hex", ":0400100001020304E2\n");
    const auto good = dir.write("good.hex", ":0400100001020304E2\n:00000001FF\n");
    const Case cases[] = {
        {"bridge-upgrade --internal --yes", "drop=1", 1},
        {"bridge-upgrade --internal --yes", "unplug-after=30", 1},
        {"bridge-upgrade --yes '" + good.string() + "'", "unplug-after=30", 1},
        {"bridge-upgrade --yes '" + cut.string() + "'", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " with " + c.faults);
        startPeer(c.faults);
        std::string out;
        EXPECT_EQ(onPeer(c.args, out), c.exitCode) << out;
        EXPECT_FALSE(peer->bridge().upgradeResult().finished);
        if (c.exitCode == 2) {
            EXPECT_TRUE(peer->log().empty()); // not even the power-off
        } else if (c.faults.rfind("unplug", 0) == 0) {
            // Cut off half way: the bridge waits in upgrade mode, and the run says so.
            EXPECT_EQ(out,
                      std::string(kStatusUpgradeFail) + "\n" + kMsgUpgradeLeftInUpgradeMode + "\n");
        }
        peer->stop();
    }
}

} // namespace
} // namespace orvix
