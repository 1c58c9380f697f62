#pragma once
// The .con configuration file: every editable cell of the three lists by name, in list order,
// under three section headers.
#include "core/gen/ConfigItems.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvix::gen {

inline constexpr const char* kConItemsHeader = ":: Touch Sensor Configuration";
inline constexpr const char* kConTouchHeader = ":: Touch Channel Configuration";
inline constexpr const char* kConLedHeader = ":: LED Channel Configuration";
inline constexpr const char* kConEnd = ":: END";
// "Load conf" keeps its wait popup up this long after reading, so the user sees it finish.
inline constexpr std::chrono::milliseconds kConLoadPause{500};
// A .con file larger than this is not read: the file holds 37 short lines.
inline constexpr std::uintmax_t kConFileLimit = 1 << 20;

// The whole file: lines "name/text/" under the headers, line feeds, no line feed after ":: END".
std::string conText(const ConfigCells& cells);

struct ConLoadReport {
    int applied = 0; // lines that set a cell
    int unknown = 0; // lines skipped: a name no list holds, or no "/" at all
    int refused = 0; // lines whose value holds a control character: not applied
    // The first refused line: "line N: " and the item's refusal.
    std::string firstRefusal;
};

// Sets the cells the text names; section headers (':' lines) and empty lines are skipped.
ConLoadReport readConText(std::string_view text, ConfigCells& cells);

// False with a message when the file cannot be read (or is larger than kConFileLimit) or a
// value in it is refused; the cells are changed only when the whole file was taken.
bool loadConFile(const std::filesystem::path& file, ConfigCells& cells, ConLoadReport* report,
                 std::string* error);

// <folder>/<%y%m%d_>/[%y%m%d_%H%M%S].con; empty path with a message when it cannot be written.
std::filesystem::path saveConFile(const std::filesystem::path& folder, const ConfigCells& cells,
                                  std::time_t when, std::string* error);
// To exactly `file`. A cell the file could not hold (cellsRefusal) is refused before anything is
// written, with the item's name in the message.
bool writeConFile(const std::filesystem::path& file, const ConfigCells& cells, std::string* error);

} // namespace orvix::gen
