/*
 * GoogleTest runs SetUp and TearDown around each test body, so write and slurp work inside a
 * folder that exists only for that test.
 */
#pragma once
// A fresh folder per test for the file tools' inputs and outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace orvix::gen::test {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at the same time apart.
        dir = std::filesystem::temp_directory_path() /
              ("orvix-gen-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // With ec passed, a failed removal doesn't throw and so cannot fail the test.
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the semicolon, so the text is flushed before the path is
        // returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

} // namespace orvix::gen::test
