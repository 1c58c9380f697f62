#pragma once
// A scratch file for the targets whose entry point reads a file by its path: each input is
// written to the same file in a private temporary folder, so the application's own file loop
// (block reads, size checks, the store's re-read) runs on it.
#include "../support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvix::fuzz {

// The folder lives as long as the run: it and what the last input left in it are removed when
// the fuzzer exits normally (a crash leaves it, beside the input that caused it).
inline const std::filesystem::path& scratchDir() {
    static const test::TempDir dir("orvix-fuzz-");
    if (!dir.made()) {
        std::abort();
    }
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
