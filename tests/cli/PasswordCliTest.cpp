// orvix-cli password set: the real binary with its own settings home; the passwords come from
// standard input.
#include "core/settings/Credential.h"
#include "core/settings/SettingsModel.h"
#include "core/settings/SettingsStore.h"
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvix {
namespace {

namespace fs = std::filesystem;
using test::CliRun;

constexpr const char* kAdminPassword = "admin-pw";
constexpr const char* kUserPassword = "user-pw";

class PasswordCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(test::cliBinary())) {
            GTEST_FAIL() << "orvix-cli not built: build the orvix-cli target";
        }
        // A file of this version (the command reads it as the window does), with few rounds in
        // its records so that the test stays quick.
        ASSERT_TRUE(store.PutSetting(kVersionKey, kVersionStamp));
        const std::vector<uint8_t> salt(16, 7);
        ASSERT_TRUE(
            store.PutSetting(kAdminPasswordKey, makeCredentialRecord(kAdminPassword, salt, 1000)));
        ASSERT_TRUE(
            store.PutSetting(kUserPasswordKey, makeCredentialRecord(kUserPassword, salt, 1000)));
    }
    CliRun run(const std::string& args, const std::string& input) {
        const fs::path in = home.path() / "stdin";
        std::ofstream(in, std::ios::binary) << input;
        return test::runCli(home.path(), args + " <'" + in.string() + "'", home.path() / "err");
    }
    std::string err() {
        std::ifstream in(home.path() / "err", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string ini() {
        std::ifstream in(home.iniFile(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test::TempHome home;
    SettingsStore store{home.iniFile()};
};

TEST_F(PasswordCli, SetStoresANewRecordForTheLevel) {
    const CliRun user = run("password set user", std::string(kAdminPassword) + "\nfern-7\n");
    ASSERT_EQ(user.exitCode, 0) << err();
    EXPECT_EQ(err(), "user password changed\n");
    EXPECT_EQ(AccessLevelOf("fern-7", store), kAccessUser);
    EXPECT_EQ(AccessLevelOf(kUserPassword, store), kAccessNone);
    EXPECT_EQ(ini().find("fern-7"), std::string::npos);

    // CR LF line ends from a Windows editor are not part of the passwords.
    const CliRun admin =
        run("password set admin", std::string(kAdminPassword) + "\r\nbasalt-9\r\n");
    ASSERT_EQ(admin.exitCode, 0) << err();
    EXPECT_EQ(AccessLevelOf("basalt-9", store), kAccessAdmin);
    EXPECT_EQ(AccessLevelOf(kAdminPassword, store), kAccessNone);
}

TEST_F(PasswordCli, RefusalsExitWithTheirCodeAndChangeNothing) {
    struct Case {
        const char* args;
        std::string input;
        int exitCode;
        const char* error;
    };
    const Case cases[] = {
        {"password set user", "wrong\nfern-7\n", 1, "Password Error\n"},
        {"password set user", std::string(kAdminPassword) + "\n", 2,
         "standard input: expected the administrator password and the new password, one line "
         "each\n"},
        {"password set user", "", 2,
         "standard input: expected the administrator password and the new password, one line "
         "each\n"},
        {"password set user", std::string(kAdminPassword) + "\n\n", 2,
         "the new password is empty\n"},
        {"password set admin", std::string(kAdminPassword) + "\n" + kUserPassword + "\n", 2,
         "the new password is the user password\n"},
    };
    const std::string before = ini();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + (" / " + c.input));
        const CliRun r = run(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(err(), c.error);
        EXPECT_EQ(ini(), before);
    }
    EXPECT_NE(run("password set boss", std::string(kAdminPassword) + "\nx\n").exitCode, 0);
    EXPECT_EQ(ini(), before);
}

// A fresh settings home: the factory administrator password sets a password, and the record
// stays when the window starts on the file afterwards.
TEST_F(PasswordCli, ARecordSetOnAFreshHomeSurvivesTheWindowsStart) {
    fs::remove(home.iniFile());
    const CliRun r = run("password set user", "cobaltkeep\nfern-7\n");
    ASSERT_EQ(r.exitCode, 0) << err();
    SettingsStore fresh(home.iniFile());
    LoadSettings(fresh);
    EXPECT_EQ(AccessLevelOf("fern-7", fresh), kAccessUser);
}

} // namespace
} // namespace orvix
