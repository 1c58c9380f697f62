#pragma once
// The touch firmware's source project written from the built-in templates, with Configuration.h
// generated from the configuration cells.
#include "core/gen/ConfigItems.h"
#include "core/res/Resources.h"
#include "core/settings/SettingsStore.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvix::gen {

inline constexpr const char* kPasswordError = "Password Error";
// Access levels the generators ask for (0 none, 1 user, 2 administrator).
inline constexpr int kSourcesAccessLevel = 2;
inline constexpr int kOgmAccessLevel = 1;

// The access level a generator runs at: the one `password` unlocks when given (for this run
// only, nothing is stored), otherwise the level remembered in the settings store.
int generatorAccessLevel(SettingsStore& store, const std::optional<std::string>& password);
// The same with the password read as the first line of `passwordInput` (its CR LF or LF end
// dropped) when one is given.
int generatorAccessLevel(SettingsStore& store, std::istream* passwordInput);

// Where a template's bytes come from; res::find in the program, a fake in tests.
using ResourceLookup = std::function<std::span<const unsigned char>(std::string_view type, int id)>;

// "#define " + definition name + "\t " + value + "\r\n". Items 0..16 take the cell as shown;
// channel ports take "0xFF" for none and "0x0" + the text after the first four characters
// otherwise.
std::string configurationHeaderLine(int item, std::string_view cellText);
// The generated Configuration.h: the 33 lines and one line feed.
std::string configurationHeaderText(const ConfigCells& cells);
// The generated configuration.c: an include of the header between empty lines.
std::string configurationSourceText();

// "<prefix>[%y%m%d_%H%M%S]" at the local time `when`.
std::string projectFolderName(std::string_view prefix, std::time_t when);

struct ProjectWriteResult {
    bool ok = false;
    std::filesystem::path folder; // the project folder, once made
    int filesWritten = 0;
    // Why the run stopped: a folder or file that could not be made, or the template that is
    // missing (its id and file name). Files written before stay.
    std::string error;
};

// Creates <folder>/ZQ710[%y%m%d_%H%M%S] and writes the 42 template files in order.
// configuration.c and Configuration.h are generated; their templates go to "<name>_".
ProjectWriteResult writeTemplateSources(const std::filesystem::path& folder,
                                        const ConfigCells& cells, std::time_t when,
                                        const ResourceLookup& lookup = res::find);

} // namespace orvix::gen
