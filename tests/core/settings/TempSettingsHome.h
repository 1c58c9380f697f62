/*
 * Test fixture that redirects the default settings path into a temporary directory through the
 * environment. SetUp must make the directory and set the variable before it builds the store,
 * because DefaultPath reads the variable; TearDown drops the store before the directory. The
 * environment belongs to the whole process, so such tests must not run at the same time within one
 * process.
 */
#pragma once
// Gives each test its own empty ORVIX_HOME and removes it afterwards.
#include "core/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace orvix::test {

class TempSettingsHome : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("ORVIX_HOME")) {
            saved_ = old;
        }
        // mkdtemp replaces the X's in place, so the pattern must be a writable string and holds
        // the real name afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvix-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("ORVIX_HOME", home_.c_str(), 1);
        store_ = std::make_unique<SettingsStore>(SettingsStore::DefaultPath());
    }

    void TearDown() override {
        store_.reset();
        std::error_code ec;
        // This overload reports through ec, so a failed clean-up does not throw out of TearDown.
        std::filesystem::remove_all(home_, ec);
        if (saved_) {
            ::setenv("ORVIX_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("ORVIX_HOME");
        }
    }

    // The store on this test's own file; valid from SetUp on.
    SettingsStore& store() { return *store_; }

    std::filesystem::path iniPath() const { return home_ / "Orvix.ini"; }

    // Reads the bytes past the store, with line endings unchanged; a missing file gives an empty
    // string.
    std::string readIni() const {
        std::ifstream in(iniPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Replaces the whole file without the store, as another program would.
    void writeIni(const std::string& text) const {
        std::ofstream out(iniPath(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::filesystem::path home_;
    // Empty when the variable was not set, so that TearDown unsets it instead of leaving an empty
    // value.
    std::optional<std::string> saved_;
    std::unique_ptr<SettingsStore> store_;
};

} // namespace orvix::test
