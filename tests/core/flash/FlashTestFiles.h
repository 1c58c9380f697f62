#pragma once
// A temporary folder per test for the HEX, DM and script files the flash tests write.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvix::test {

class FlashTempDir : public TempDir {
public:
    FlashTempDir() : TempDir("orvix-flash-") {}

    std::filesystem::path write(const std::string& name, const std::string& text) const {
        const auto p = path() / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        return p;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

} // namespace orvix::test
