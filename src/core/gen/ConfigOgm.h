#pragma once
// The OGM programming-board project: the built-in templates with the target's slave address
// put in front of i2cmaster.h, and hex.c made from a chosen HEX file.
#include "core/gen/ConfigSources.h"
#include "core/settings/SettingsStore.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::gen {

inline constexpr const char* kOgmSlaveKey = "MAKEFILESetting";
inline constexpr const char* kOgmSlaveDefault = "C8";
// hex.c is built in memory; a HEX file larger than this is refused.
inline constexpr std::uintmax_t kOgmHexFileLimit = 16u << 20;

// The stored slave text's first two characters (default "C8").
std::string loadOgmSlaveText(const SettingsStore& store);
bool storeOgmSlaveText(SettingsStore& store, std::string_view text);
// One or two hexadecimal digits: the only texts that make a valid definition line.
bool validOgmSlaveText(std::string_view text);

// "\n#define SLA1_ADDR\t0x" + slave + "\n\r", written in front of the i2cmaster.h template.
std::string ogmI2cMasterHead(std::string_view slaveText);
// hex.c: the comment with the HEX file's path (control characters as '?', "*/" as "*\/", so the
// path cannot end the comment), the include, the array of every byte pair of the HEX text (each
// with its comma) and "};".
std::string ogmHexCText(std::string_view hexText, std::string_view hexPathText);

struct OgmWriteResult : ProjectWriteResult {
    bool hexWritten = false;
};

// Creates <folder>/ZQ52OGM[%y%m%d_%H%M%S] and writes the templates in order, hex.c last when a
// HEX file is given. A missing template stops the run before hex.c.
OgmWriteResult writeOgmProject(const std::filesystem::path& folder, std::string_view slaveText,
                               const std::optional<std::filesystem::path>& hexFile,
                               std::time_t when, const ResourceLookup& lookup = res::find);

} // namespace orvix::gen
