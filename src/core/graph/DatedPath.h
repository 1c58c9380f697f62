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

// Creates the dated folder (an existing one is fine); false when it cannot be made.
bool makeDatedFolder(const DatedFile& f, std::string* error = nullptr);

} // namespace orvix::graph
