/*
 * Checks the store that reads and writes single settings in the INI file. A put has reached the
 * disk when it returns, and both get and put start from the file as it is now, so two stores on
 * one path see each other's changes. The tests compare the raw file as well as the returned
 * values. They also cover refused writes, removal, several threads on one store, and how the
 * environment decides the default path.
 */
#include "core/settings/SettingsStore.h"

#include "TempSettingsHome.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvix {
namespace {

class SettingsStoreTest : public test::TempSettingsHome {};

TEST_F(SettingsStoreTest, WritesThroughAtOnceAndASecondStoreSeesIt) {
    SettingsStore first(SettingsStore::DefaultPath());
    SettingsStore second(SettingsStore::DefaultPath());
    EXPECT_EQ(first.GetSetting("SlaveAddress", "C8"), "C8");
    ASSERT_TRUE(first.PutSetting("SlaveAddress", "58"));
    EXPECT_EQ(readIni(), "[OrvixOption]\nSlaveAddress=58\n");
    // The second store was made before the file existed, so it must look at the file again on get.
    EXPECT_EQ(second.GetSetting("slaveaddress", "C8"), "58");
    ASSERT_TRUE(second.PutSetting("I2CReadByteNo", "16"));
    // The first store does not overwrite the second one's key with a stale copy.
    ASSERT_TRUE(first.PutSetting("SlaveAddress", "5A"));
    // The first store replaced its own line and left the key that the second one had added.
    EXPECT_EQ(readIni(), "[OrvixOption]\nSlaveAddress=5A\nI2CReadByteNo=16\n");
}

TEST_F(SettingsStoreTest, FailedWriteReportsFalseAndKeepsContent) {
    SettingsStore store(iniPath());
    ASSERT_TRUE(store.PutSetting("a", "1"));
    EXPECT_FALSE(store.PutSetting("a", "2\n[x]")); // would inject lines
    EXPECT_EQ(store.GetSetting("a", ""), "1");

    // A file where the directory should be: nothing can be written there.
    writeIni("plain file");
    SettingsStore blocked(iniPath() / "Orvix.ini");
    EXPECT_FALSE(blocked.PutSetting("a", "1"));
    // A path that cannot hold a file is no error for a reader: it gets its default.
    EXPECT_EQ(blocked.GetSetting("a", "default"), "default");
}

TEST_F(SettingsStoreTest, RemoveFileDropsEveryKey) {
    SettingsStore store(iniPath());
    ASSERT_TRUE(store.PutSetting("a", "1"));
    EXPECT_TRUE(store.RemoveFile());
    EXPECT_FALSE(std::filesystem::exists(iniPath()));
    EXPECT_EQ(store.GetSetting("a", "d"), "d");
    // Removing a file that does not exist counts as success, so callers need not check first.
    EXPECT_TRUE(store.RemoveFile()); // already gone
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNoKey) {
    SettingsStore store(iniPath());
    std::vector<std::thread> threads;
    // Forty different keys are written in all. A put reads, changes and writes the whole file, so
    // unless those steps exclude other threads, one would write back a copy that lacks another's
    // key.
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; the store is shared by reference and
        // outlives the joins below.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 10; ++i) {
                store.PutSetting("k" + std::to_string(t) + "_" + std::to_string(i), "v");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(store.GetSetting("k" + std::to_string(t) + "_" + std::to_string(i), ""), "v");
        }
    }
}

TEST_F(SettingsStoreTest, DefaultPathFollowsEnvironment) {
    // ORVIX_HOME names the folder itself, so no Orvix level is added as it is for the other
    // variables.
    EXPECT_EQ(SettingsStore::DefaultPath(), home_ / "Orvix.ini");

    ::unsetenv("ORVIX_HOME");
    // The pointers from getenv may become invalid once setenv runs, so the texts are copied before
    // anything changes.
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", (home_ / "xdg").c_str(), 1);
    EXPECT_EQ(SettingsStore::DefaultPath(), home_ / "xdg" / "Orvix" / "Orvix.ini");
    // Asking for the path also creates its directory.
    EXPECT_TRUE(std::filesystem::is_directory(home_ / "xdg" / "Orvix"));

    ::setenv("HOME", (home_ / "user").c_str(), 1);
    // An empty or relative value falls through to .config under HOME.
    for (const char* xdg : {"", "relative/dir"}) { // both ignored
        ::setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(SettingsStore::DefaultPath(), home_ / "user" / ".config" / "Orvix" / "Orvix.ini");
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::DefaultPath(), home_ / "user" / ".config" / "Orvix" / "Orvix.ini");
    EXPECT_TRUE(std::filesystem::is_directory(home_ / "user" / ".config" / "Orvix"));

    // The variable is unset at this point, so only an earlier value needs putting back; TearDown
    // restores ORVIX_HOME. The checks above are EXPECTs, which do not leave the test before this.
    if (oldXdg) {
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    }
    if (oldHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

} // namespace
} // namespace orvix
