#pragma once
// A scratch file for the targets whose entry point reads a file by its path: each input is
// written to the same file in a private temporary folder, so the application's own file loop
// (block reads, size checks, the store's re-read) runs on it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvix::fuzz {

// The folder lives as long as the run: it and what the last input left in it are removed when
// the fuzzer exits normally (a crash leaves it, beside the input that caused it).
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvix-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline const std::filesystem::path& scratchDir() {
    static const ScratchDir dir;
    return dir.path();
}

// Writes `bytes` to scratchDir()/name and returns the path.
inline std::filesystem::path writeScratch(const char* name, std::string_view bytes) {
    const std::filesystem::path path = scratchDir() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::abort();
    }
    return path;
}

inline std::string readScratch(const std::filesystem::path& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
            out.append(buf, n);
        }
        std::fclose(f);
    }
    return out;
}

} // namespace orvix::fuzz
