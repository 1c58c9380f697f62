/*
 * Builds output paths from a local time and makes their folder: datedOutputFile only composes the
 * names, and makeDatedFolder then creates the folder and corrects the paths to the name it got.
 */
#include "core/graph/DatedPath.h"
#include "core/util/OutputFile.h"

#include <system_error>

namespace orvix::graph {

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

std::string formatTime(const char* format, const std::tm& t) {
    char buf[128];
    // A result that does not fit the buffer makes strftime return 0, which gives an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

DatedFile datedOutputFile(const std::filesystem::path& chosen, std::string_view ext,
                          const std::tm& t) {
    DatedFile f;
    f.folder = chosen / formatTime(kDatedFolderFormat, t);
    f.file = f.folder / (formatTime(kDatedFileFormat, t) + "." + std::string(ext));
    return f;
}

bool makeDatedFolder(DatedFile& f, std::string* error) {
    std::error_code ec;
    // The chosen folder itself may be made; only the dated folder inside must be new.
    std::filesystem::create_directories(f.folder.parent_path(), ec);
    const std::filesystem::path folder = makeFreshFolder(f.folder, error);
    // f is still untouched here, so a failure leaves the caller's paths as they were.
    if (folder.empty()) {
        return false;
    }
    f.file = folder / f.file.filename();
    f.folder = folder;
    return true;
}

} // namespace orvix::graph
