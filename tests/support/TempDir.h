#pragma once
// A private temporary folder (made by mkdtemp, so only its owner can enter it) that is removed
// with everything in it when the object goes. Tests, benchmarks and fuzz targets write their
// files here and leave nothing behind in the temporary directory.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvix::test {

class TempDir {
public:
    // The folder's name is `prefix` and six random characters. A folder that cannot be made
    // leaves path() empty, and every file written under it fails.
    explicit TempDir(std::string_view prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~TempDir() {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    bool made() const { return !dir_.empty(); }

private:
    std::filesystem::path dir_;
};

} // namespace orvix::test
