// From a configuration to a running chip: the generator writes the firmware project for a .con
// that is not the default, SDCC builds it with the project's own scripts, the built image's
// configuration area equals what the generator's HEX holds for the same .con, and once that image
// is flashed the virtual chip starts on it and answers at the configured slave address.
#include "core/flash/FlashImage.h"
#include "core/flash/ScriptRunner.h"
#include "core/link/ChipModels.h"
#include "core/settings/Credential.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SlaveAddress.h"
#include "integration/flash_peer.h"
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

namespace orvix {
namespace {

namespace fs = std::filesystem;
using test::CliRun;

bool onPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class ConfigFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::cliBinary())) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
        if (!onPath("sdcc") || !onPath("packihx")) {
            GTEST_SKIP() << "SDCC (Debian package sdcc) is not installed: the generated firmware "
                            "project cannot be built here";
        }
        // The administrator level, remembered by the settings, lets `config sources` run.
        SettingsStore store(home.iniFile());
        const std::vector<uint8_t> salt(16, 3);
        ASSERT_TRUE(store.PutSetting(kAdminPasswordKey, makeCredentialRecord("pw", salt, 1000)));
        ASSERT_TRUE(store.PutSetting(kPasswordKey, store.GetSetting(kAdminPasswordKey, "")));
    }
    CliRun run(const std::string& args) {
        return test::runCli(home.path(), args, home.path() / "err");
    }
    std::string err() const {
        std::ifstream in(home.path() / "err");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path file(const std::string& name) const { return home.path() / name; }
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }

    test::TempHome home;
};

// comp.sh then link.sh in the project folder, as the HEX write tool's compile step runs them.
bool buildProject(const fs::path& folder, std::string* output) {
    ScriptRunner runner;
    if (!runner.start(folder, {"comp.sh", "link.sh"},
                      [output](const std::string& text) { *output += text; })) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!runner.poll()) {
        if (std::chrono::steady_clock::now() > deadline) {
            runner.terminate();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::unique_ptr<FlashImage> loadImage(const fs::path& hex) {
    auto image = std::make_unique<FlashImage>();
    return LoadHexFile(hex, *image, ChipModelTable[0]) ? std::move(image) : nullptr;
}

TEST_F(ConfigFirmware, GeneratedProjectBuildsFlashesAndAnswersAtTheConfiguredAddress) {
    // A configuration far from the defaults: another address, four channels, other thresholds,
    // a two-byte sensing count, unused ports.
    const std::string sets = "--set I2C_SLAVE_ID=0x5A --set TS_CH_NUM=4 --set LED_CH_NUM=3 "
                             "--set TSENCT_VAL_MODE_0=1000 --set TS_SR_DEFULT_MODE_0=TS5R_ "
                             "--set CH2_MAX=450 --set LED_LOW_DRIVING=TRUE "
                             "--set 'TS_CH5=T S_NONE' --set LED_CH7=LED_NONE";
    ASSERT_EQ(run("config con " + sets + " -o " + quoted(file("custom.con"))).exitCode, 0) << err();

    const CliRun sources =
        run("config sources --con " + quoted(file("custom.con")) + " --dir " + quoted(home.path()));
    ASSERT_EQ(sources.exitCode, 0) << err();
    const fs::path project = sources.out.substr(0, sources.out.find('\n'));
    ASSERT_TRUE(fs::is_directory(project)) << sources.out;

    std::string output;
    ASSERT_TRUE(buildProject(project, &output)) << output;
    const fs::path built = project / "ZQ710.hex";
    ASSERT_TRUE(fs::exists(built)) << output;

    ASSERT_EQ(run("config hex --con " + quoted(file("custom.con")) + " -o " +
                  quoted(file("generated.hex")))
                  .exitCode,
              0)
        << err();
    const auto firmware = loadImage(built);
    const auto generated = loadImage(file("generated.hex"));
    ASSERT_TRUE(firmware && generated);
    for (uint32_t a = 0x3C00; a < 0x3C40; ++a) {
        ASSERT_EQ(firmware->bytes[a], generated->bytes[a]) << std::hex << "at 0x" << a;
    }
    EXPECT_EQ(firmware->bytes[0x3C06], 0x5A);
    EXPECT_EQ(firmware->bytes[0x3C30], 0xAA);

    test::FlashPeer peer("ZQ710");
    ASSERT_TRUE(peer.start()) << peer.error();
    const CliRun flashed = run("flash write " + quoted(built) + " --chip ZQ710 --verify --port " +
                               peer.path() + " --device KV2");
    ASSERT_EQ(flashed.exitCode, 0) << flashed.out << err();

    // The chip starts on its new configuration: silent at the old address, and at 0x5A it reads
    // back the configured items from their registers.
    const CliRun old = run("reg read --json --port " + peer.path() + " --device KV2 47");
    EXPECT_EQ(old.out.find("\"value\":4,"), std::string::npos) << old.out;
    {
        SettingsStore store(home.iniFile());
        ASSERT_TRUE(SlaveAddressSetting::decode("5A").save(store));
    }
    const CliRun read =
        run("reg read --json --port " + peer.path() + " --device KV2 46 47 a5 a6 a7 55");
    EXPECT_EQ(read.exitCode, 0) << err();
    EXPECT_EQ(peer.bridge().target().slaveAddress(), 0x5A);
    const std::pair<const char*, int> items[] = {{"46", 0x5A}, {"47", 4},    {"A5", 0x03},
                                                 {"A6", 0xE8}, {"A7", 0x04}, {"55", 0xFF}};
    for (const auto& [address, value] : items) {
        const std::string field = "\"address\":\"" + std::string(address) + "\"";
        const size_t at = read.out.find(field);
        ASSERT_NE(at, std::string::npos) << field << "\n" << read.out;
        const std::string expected = "\"value\":" + std::to_string(value) + ",";
        EXPECT_EQ(read.out.find(expected, at), read.out.find("\"value\":", at)) << address << "\n"
                                                                                << read.out;
    }
}

} // namespace
} // namespace orvix
