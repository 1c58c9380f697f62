#pragma once
// A temporary folder per test for the HEX, DM and script files the flash tests write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvix::test {

class FlashTempDir {
public:
    FlashTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvix-flash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
    }
    ~FlashTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    FlashTempDir(const FlashTempDir&) = delete;
    FlashTempDir& operator=(const FlashTempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

    std::filesystem::path write(const std::string& name, const std::string& text) const {
        const auto p = dir_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        return p;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path dir_;
};

} // namespace orvix::test
