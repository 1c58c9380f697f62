// The built-in firmware source projects: every template is embedded, and both projects, written
// out the way the generators write them, build with SDCC into images of the expected layout.
#include "core/flash/FlashImage.h"
#include "core/flash/ScriptRunner.h"
#include "core/gen/FileConversions.h"
#include "core/gen/GenTestSupport.h"
#include "core/gen/TemplateSources.h"
#include "core/res/Resources.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace orvix::gen {
namespace {

using namespace std::chrono_literals;

std::string_view asText(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string resourceText(std::string_view type, int id) {
    return std::string(asText(res::find(type, id)));
}

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return false;
}

// Configuration.h as the generator writes it with every item at its default.
std::string defaultConfigurationHeader() {
    std::vector<std::pair<std::string, std::string>> items = {
        {"CON_TS_CH_NUM", "8"},           {"CON_LED_CH_NUM", "8"},
        {"CON_SENSING_ADD_CNT_MAX", "7"}, {"CON_TS_SR_DEFULT_MODE_0", "TS2R_"},
        {"CON_TSENCT_VAL_MODE_0", "100"}, {"CON_I2C_SLAVE_ID", "0xC8"},
        {"CON_LED_LOW_DRIVING", "FALSE"}, {"CON_LED_PWM", "FALSE"},
    };
    for (int n = 0; n < 8; ++n) {
        items.emplace_back("CON_CH" + std::to_string(n) + "_MAX", "300");
    }
    items.emplace_back("CON_MAGIC_CODE", "0xAA");
    for (const char* group : {"CON_TS_CH", "CON_LED_CH"}) {
        for (int n = 0; n < 8; ++n) {
            items.emplace_back(group + std::to_string(n), "0x0" + std::to_string(n));
        }
    }
    std::string text;
    for (const auto& [name, value] : items) {
        text += "#define " + name + "\t " + value + "\r\n";
    }
    return text + "\n";
}

TEST(TemplateSources, EveryEntryButTheGeneratedHexCIsEmbedded) {
    for (const TemplateEntry& e : kZq710Templates) {
        EXPECT_FALSE(res::find(kZq710ResourceType, e.id).empty()) << e.id << " " << e.fileName;
    }
    for (const TemplateEntry& e : kOgmTemplates) {
        const bool embedded = !res::find(kOgmResourceType, e.id).empty();
        EXPECT_EQ(embedded, e.id != kOgmHexC) << e.id << " " << e.fileName;
    }
    // The resource's name carries more than its id: the id is only the leading digits.
    EXPECT_TRUE(resourceText(kZq710ResourceType, 250).starts_with("/*\n * config_area.c"));
}

TEST(TemplateSources, ConfigurationHeaderTemplateIsTheGeneratedDefault) {
    EXPECT_EQ(resourceText(kZq710ResourceType, kZq710ConfigurationH), defaultConfigurationHeader());
}

// What the configuration generator adds itself must not be in its template image.
TEST(TemplateSources, TemplateImageStopsBelowTheConfigurationArea) {
    const std::string text = resourceText("HEX", 246);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with(":00000001FF\n"));
    size_t records = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line == ":00000001FF") {
            EXPECT_EQ(pos, text.size()) << "end record before the end";
            continue;
        }
        ++records;
        ASSERT_EQ(line.size(), 43u) << line; // 16 data bytes
        EXPECT_EQ(line.substr(0, 3), ":10") << line;
        EXPECT_LT(std::stoul(line.substr(3, 4), nullptr, 16), 0x3C00u) << line;
        EXPECT_EQ(line.substr(7, 2), "00") << line;
    }
    EXPECT_GT(records, 64u);
}

class FirmwareBuild : public test::FolderTest {
protected:
    void SetUp() override {
        if (!onPath("sdcc") || !onPath("packihx")) {
            GTEST_SKIP() << "SDCC (sdcc, packihx) is not on PATH: the firmware projects cannot "
                            "be built";
        }
        FolderTest::SetUp();
    }

    template <size_t N>
    void writeTemplates(const std::array<TemplateEntry, N>& table, const char* type) {
        for (const TemplateEntry& e : table) {
            const std::span<const unsigned char> bytes = res::find(type, e.id);
            if (!bytes.empty()) {
                write(e.fileName, std::string(asText(bytes)));
            }
        }
    }

    // Runs comp.sh then link.sh in the project folder; false when they do not end in time.
    bool build(std::string& output) {
        ScriptRunner runner;
        if (!runner.start(dir, {"comp.sh", "link.sh"},
                          [&output](const std::string& text) { output += text; })) {
            return false;
        }
        // A build takes seconds; the deadline only guards a hung one and stays inside the test's
        // own time limit, so a hang is reported here with the build's output.
        return orvix::test::waitUntil([&] { return runner.poll(); }, 100s);
    }

    FlashImage loadBuilt(const char* hexName) {
        FlashImage image;
        EXPECT_TRUE(LoadHexFile(dir / hexName, image, ChipModelTable[0])) << hexName;
        return image;
    }
};

std::vector<uint8_t> defaultConfigurationArea() {
    std::vector<uint8_t> area(64, 0xFF);
    const uint8_t head[] = {0x08, 0x08, 0x07, 0x02, 0x00, 0x64, 0xC8, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), area.begin());
    for (int n = 0; n < 8; ++n) {
        area[0x10 + 2 * n] = 0x01;
        area[0x11 + 2 * n] = 0x2C;
        area[0x20 + n] = static_cast<uint8_t>(n);
        area[0x28 + n] = static_cast<uint8_t>(n);
    }
    area[0x30] = 0xAA;
    return area;
}

// Warnings are worth failing for: the projects are meant to build clean.
void expectCleanBuild(const std::string& output) {
    std::string lower = output;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lower.find("warning"), std::string::npos) << output;
    EXPECT_EQ(lower.find("error"), std::string::npos) << output;
}

TEST_F(FirmwareBuild, TouchKeyProjectPlacesTheDefaultConfigurationAt3C00) {
    writeTemplates(kZq710Templates, kZq710ResourceType);
    // As the generator writes the two special files, their templates beside them.
    const std::string headerTemplate = resourceText(kZq710ResourceType, kZq710ConfigurationH);
    write("Configuration.h_", headerTemplate);
    write("Configuration.h", headerTemplate);
    write("configuration.c_", resourceText(kZq710ResourceType, kZq710ConfigurationC));
    write("configuration.c", "\n#include \"Configuration.h\"\n\n\n");

    std::string output;
    ASSERT_TRUE(build(output)) << output;
    expectCleanBuild(output);
    ASSERT_TRUE(std::filesystem::exists(dir / "ZQ710.hex")) << output;
    const FlashImage image = loadBuilt("ZQ710.hex");

    const std::vector<uint8_t> area(image.bytes.begin() + 0x3C00, image.bytes.begin() + 0x3C40);
    EXPECT_EQ(area, defaultConfigurationArea());
    // Nothing else at or above the area.
    EXPECT_EQ(image.lastAddress, 0x3C3Fu);
    const auto above = std::find_if(image.bytes.begin() + 0x3C40, image.bytes.begin() + 0x10000,
                                    [](uint8_t b) { return b != 0xFF; });
    EXPECT_EQ(above, image.bytes.begin() + 0x10000);
    // A program starts at 0 with a jump to its start-up code.
    EXPECT_EQ(image.bytes[0], 0x02);
}

TEST_F(FirmwareBuild, ProgrammingBoardProjectCarriesTheTemplateImage) {
    writeTemplates(kOgmTemplates, kOgmResourceType);
    write("i2cmaster.h",
          "\n#define SLA1_ADDR\t0x5A\n\r" + resourceText(kOgmResourceType, kOgmI2cMasterH));
    const std::string templateImage = resourceText("HEX", 246);
    write("hex.c", convertText(templateImage, Conversion::C));

    std::string output;
    ASSERT_TRUE(build(output)) << output;
    expectCleanBuild(output);
    ASSERT_TRUE(std::filesystem::exists(dir / "OGM.hex")) << output;
    const FlashImage image = loadBuilt("OGM.hex");

    // hexArry: the template image's records, byte for byte, somewhere in the board's code.
    std::vector<uint8_t> records;
    for (size_t i = 0; i + 1 < templateImage.size(); ++i) {
        const char c = templateImage[i];
        if (c == ':' || c == '\n' || c == '\r') {
            continue;
        }
        records.push_back(
            static_cast<uint8_t>(std::stoul(templateImage.substr(i, 2), nullptr, 16)));
        ++i;
    }
    ASSERT_GT(records.size(), 64u * 21);
    const auto end = image.bytes.begin() + 0x10000;
    EXPECT_NE(std::search(image.bytes.begin(), end, records.begin(), records.end()), end);
}

} // namespace
} // namespace orvix::gen
