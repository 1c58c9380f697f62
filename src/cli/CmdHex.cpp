// orvix-cli hex checksum: the image checksum the HEX write tool shows for a file and chip.
#include "cli/CliCommand.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexWriteTool.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/VALSetting.h"
#include "core/util/Format.h"

#include <cstdio>
#include <memory>

namespace orvix::cli {

// Loads a HEX or DM file as an image for one chip model and prints its checksum, as text or JSON.
// setupHex registers the checksum subcommand, whose callback runs runChecksum, and then has this
// function add the compare subcommand under the same parent. It is declared outside the unnamed
// namespace because its definition is in another source file and needs external linkage.
void addHexCompareCommand(CLI::App& hex, int* exitCode);

namespace {

struct HexArgs {
    std::string file;
    std::string chip;
    bool json = false;
};

int runChecksum(const HexArgs& a) {
    int index = 0;
    // No --chip means the stored model, a known name is looked up, and an unknown name ends here
    // before the file is read.
    if (a.chip.empty()) {
        index = VALSetting::load(SettingsStore(SettingsStore::DefaultPath())).chipModelIndex;
    } else if (const auto found = chipModelIndex(a.chip)) {
        index = *found;
    } else {
        return usageError("unknown chip model: " + a.chip);
    }
    const ChipModel& chip = chipModelAt(index);
    auto image = std::make_unique<FlashImage>();
    HexReadNotes notes;
    // The same rule as the window: ".DM" (as written) is a word file, for word chips only.
    const bool dm = a.file.find(".DM") != std::string::npos;
    // For a DM file on a chip with another device code the && stops before the loader is called,
    // and the result is handled as a failed load.
    const bool loaded = dm ? chip.deviceCode == 0x96 && LoadDmFile(a.file, *image, chip)
                           : LoadHexFile(a.file, *image, chip, &notes);
    if (!loaded) {
        return usageError(a.file + ": " + kMsgFileOpenError);
    }
    // Bad record checksums are a warning on stderr; the image checksum is still printed and the
    // exit code stays 0.
    if (const std::string warning = hexChecksumWarning(notes); !warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    if (a.json) {
        // The hexadecimal values are padded to at least four digits: 1A is printed as 0x001A.
        std::printf("{\"chip\":\"%s\",\"checksum\":\"0x%4.4X\",\"codeSize\":\"0x%4.4X\","
                    "\"lastAddress\":\"0x%4.4X\",\"badRecords\":%u}\n",
                    std::string(chip.name).c_str(), static_cast<unsigned>(image->checksum),
                    chip.codeSize, image->lastAddress, notes.badChecksums);
    } else {
        std::printf("%s\n",
                    strFormat(kChecksumText, static_cast<unsigned>(image->checksum), chip.codeSize)
                        .c_str());
    }
    return 0;
}

void setupHex(CLI::App* hex, int* exitCode) {
    hex->require_subcommand(1);
    auto args = std::make_shared<HexArgs>();
    auto* sum = hex->add_subcommand("checksum", "Image checksum of a HEX or DM file for a chip");
    sum->add_option("FILE", args->file, "Intel HEX file or .DM word file")
        ->required()
        ->check(CLI::ExistingFile);
    sum->add_option("--chip", args->chip, "Chip model, e.g. ZQ710 (default: the stored one)");
    sum->add_flag("--json", args->json, "Print the result as one JSON object");
    sum->callback([args, exitCode] { *exitCode = runChecksum(*args); });
    addHexCompareCommand(*hex, exitCode);
}
RegisterCommand reg{"hex", "HEX image tools", setupHex};

} // namespace
} // namespace orvix::cli
