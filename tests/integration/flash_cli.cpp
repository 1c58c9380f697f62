// orvix-cli flash and hex commands end to end: the real binary against the simulated chip.
#include "core/flash/FlashTestFiles.h"
#include "integration/flash_peer.h"
#include "support/CliProcess.h"

#include "core/flash/FlashImage.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

namespace orvix {
namespace {

using test::FlashTempDir;

using test::CliRun;

// Keeps the settings and the HEX files in two separate temporary directories, so that a test
// controls which stored settings the binary finds and nothing of the real user's settings takes
// part.
class FlashCli : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a binary that was not built
    // gives this one message instead of a string of failed runs.
    void SetUp() override {
        cli = test::cliBinary();
        if (!std::filesystem::exists(cli)) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
    }
    // Runs the command line with its own settings home; stdout only, stderr dropped.
    CliRun run(const std::string& args) { return test::runCli(home.path(), args); }
    // Writes a HEX file with the bytes 0 to last, last included: 0x2FF gives 0x300 bytes. The
    // value is (a * 3 + 1) mod 256, so address 0 holds 01 and 0x55 holds 00. EXPECT is used
    // because ASSERT cannot return from a function with a result.
    std::string hexFile(uint32_t last) {
        auto img = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a <= last; ++a) {
            img->bytes[a] = static_cast<uint8_t>(a * 3 + 1);
        }
        const auto path = files.path() / "fw.hex";
        EXPECT_TRUE(WriteImageHex(*img, path));
        return path.string();
    }

    std::filesystem::path cli;
    FlashTempDir home;
    FlashTempDir files;
};

TEST_F(FlashCli, WriteWithVerifyPrintsPassAndExitsZero) {
    test::FlashPeer peer("ZQ710");
    ASSERT_TRUE(peer.start());
    const std::string hex = hexFile(0x2FF);
    const CliRun r = run("flash write '" + hex + "' --chip ZQ710 --verify --port " + peer.path() +
                         " --device KV2");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "Write code success !\nPASS\n");
    const auto chipBytes = peer.isp().flashBytes(0, 0x300);
    // Reads the simulated chip itself instead of trusting the PASS that was printed. ASSERT ends
    // the loop at the first wrong address rather than reporting up to 768 of them.
    for (uint32_t a = 0; a < 0x300; ++a) {
        ASSERT_EQ(chipBytes[a], static_cast<uint8_t>(a * 3 + 1)) << a;
    }
}

TEST_F(FlashCli, FailedWriteExitsNonZeroAndJsonCarriesTheMessage) {
    test::FlashPeer peer("ZQ710", "lock");
    ASSERT_TRUE(peer.start());
    const std::string hex = hexFile(0x1F);
    auto image = std::make_unique<FlashImage>();
    // The expected checksum is computed from the same file, so the test does not depend on the
    // pattern hexFile() writes. It does depend on the chip, so table entry 0 has to match the
    // ZQ710 named on the command line.
    ASSERT_TRUE(LoadHexFile(hex, *image, ChipModelTable[0]));
    const CliRun r = run("flash write '" + hex + "' --chip ZQ710 --json --port " + peer.path());
    EXPECT_EQ(r.exitCode, 1);
    // The whole line is compared, so the order of the keys is part of what scripts can rely on.
    EXPECT_EQ(r.out, "{\"command\":\"flash write\",\"chip\":\"ZQ710\",\"result\":\"FAIL\","
                     "\"status\":\"Write code fail !\",\"label\":\"Write FAIL\","
                     "\"checksum\":\"" +
                         strFormat("CheckSum : 0x%4.4X (0x3000)", unsigned{image->checksum}) +
                         "\","
                         "\"ringcon\":\"RingCon : 0xA5, ~0x5A [PASS]\","
                         "\"messages\":[\"program fail,response[0xfe] Locking.\"]}\n");
}

TEST_F(FlashCli, BadCalibrationIsAnsweredByTheFlags) {
    test::FlashPeer peer("ZQ710", "ringcon=bad");
    ASSERT_TRUE(peer.start());
    const std::string hex = hexFile(0x0F);
    // No answer given: a production line never guesses, so the write stops.
    EXPECT_EQ(run("flash write '" + hex + "' --chip ZQ710 --port " + peer.path()).out,
              "Write code fail !\nFAIL\n");
    EXPECT_EQ(run("flash write '" + hex + "' --chip ZQ710 --yes --port " + peer.path()).exitCode,
              0);
    // With --yes the write goes ahead but the calibration is not repaired: the pair still reads FF
    // and FF, which are no complements, and the read exits with 1.
    const CliRun read = run("flash ringread --chip ZQ710 --port " + peer.path());
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_EQ(
        read.out,
        "(F2:12),(F3:34),(F4:56),(F5:78),(FE:FF),(FF:FF)\nRingCon : 0xFF, ~0xFF [FAIL]\nFAIL\n");
}

// The window's stored Compile boxes never make the command line run the project's scripts or
// delete the HEX they would rebuild; --compile does.
TEST_F(FlashCli, CompilesOnlyWhenTheCommandLineAsks) {
    test::FlashPeer peer("ZQ710");
    ASSERT_TRUE(peer.start());
    const std::string hex = hexFile(0x2F);
    const std::string built = FlashTempDir::read(hex);
    // The script appends, so ran.txt also tells how often it ran: a second run would leave two
    // lines.
    files.write("comp.sh", "echo ran >> ran.txt\n");
    // The link step puts a different program into fw.hex, which makes a rebuilt file easy to tell
    // from the one hexFile() wrote.
    files.write("link.sh", "printf ':0400100001020304E2\\n:00000001FF\\n' > fw.hex\n");
    // "Enable" and "Pause" checked in the window.
    SettingsStore(home.path() / "Orvix.ini").PutSetting("HexWriteSetting", "0011" + hex);
    const std::string args =
        "flash write '" + hex + "' --chip ZQ710 --verify --device KV2 --port " + peer.path();

    // The run without --compile has to come first, because the other one replaces the HEX that is
    // compared with its old text here.
    EXPECT_EQ(run(args).out, "Write code success !\nPASS\n");
    EXPECT_FALSE(std::filesystem::exists(files.path() / "ran.txt"));
    EXPECT_EQ(FlashTempDir::read(hex), built);

    EXPECT_EQ(run(args + " --compile").out, "Write code success !\nPASS\n");
    EXPECT_EQ(FlashTempDir::read(files.path() / "ran.txt"), "ran\n");
    // The four-byte record has become a full row of 16, filled with FF. The checksum stays E2: the
    // sum is 2A plus twelve times FF, whose low byte is 1E.
    EXPECT_EQ(FlashTempDir::read(hex),
              ":1000100001020304FFFFFFFFFFFFFFFFFFFFFFFFE2\n:00000001FF\n");
    EXPECT_EQ(peer.isp().flashBytes(0x10, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(FlashCli, RingCalCalibratesThenRingReadPasses) {
    test::FlashPeer peer("ZQ5.2");
    ASSERT_TRUE(peer.start());
    const CliRun cal = run("flash ringcal --chip ZQ5.2 --port " + peer.path());
    EXPECT_EQ(cal.exitCode, 0);
    EXPECT_EQ(cal.out, "RingCal success !\nPASS\n");
    // Reads back what the calibration left in the same simulated chip, so the peer has to live
    // across both runs.
    EXPECT_EQ(run("flash ringread --chip ZQ5.2 --port " + peer.path()).exitCode, 0);
    const CliRun none = run("flash ringcal --chip ZQ900 --port " + peer.path());
    EXPECT_EQ(none.exitCode, 1);
}

TEST_F(FlashCli, HexChecksum) {
    FlashTempDir dir;
    const auto hex = dir.write("a.hex", ":0400100001020304E2\n:00000001FF\n");
    // No peer is started and no port is given: the hex command works on the file alone.
    EXPECT_EQ(run("hex checksum '" + hex.string() + "' --chip ZQ710").out,
              "CheckSum : 0xCC0E (0x3000)\n");
    // The last address is that of the last data byte, 0x10 + 4 - 1 = 0x13. The same file has
    // another checksum here than for ZQ710, so the chip takes part in the sum.
    EXPECT_EQ(run("hex checksum '" + hex.string() + "' --chip ZQ900 --json").out,
              "{\"chip\":\"ZQ900\",\"checksum\":\"0x0000\",\"codeSize\":\"0x3000\","
              "\"lastAddress\":\"0x0013\",\"badRecords\":0}\n");
    // An unreadable file exits with 2, apart from the 1 of a failed flash operation, and leaves
    // stdout empty for scripts that parse it.
    const CliRun missing = run("hex checksum '" + (dir.path() / "none.hex").string() + "'");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
}

} // namespace
} // namespace orvix
