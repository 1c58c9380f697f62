#pragma once
// Output files named by the local time: a folder "%y%m%d_" inside the folder the user picked,
// holding "[%y%m%d_%H%M%S]" plus the extension.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvix::graph {

inline constexpr const char* kDatedFolderFormat = "%y%m%d_";
inline constexpr const char* kDatedFileFormat = "[%y%m%d_%H%M%S]";

std::tm localNow();
std::string formatTime(const char* format, const std::tm& t);

struct DatedFile {
    std::filesystem::path folder; // chosen/"%y%m%d_"
    std::filesystem::path file;   // folder/"[%y%m%d_%H%M%S].ext"
};

// ext without the dot ("bmp", "xls", "rec").
DatedFile datedOutputFile(const std::filesystem::path& chosen, std::string_view ext,
                          const std::tm& t);

// Creates the dated folder as a new folder: when the dated name is taken, "-2", "-3", ... is
// added to it and `f` follows (folder and file). A folder that was there before is never
// reused, so nothing planted in it can be written through. False with `error` when no folder
// can be made.
bool makeDatedFolder(DatedFile& f, std::string* error = nullptr);

} // namespace orvix::graph
