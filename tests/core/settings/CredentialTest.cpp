#include "core/settings/Credential.h"

#include "TempSettingsHome.h"
#include "core/settings/SettingsModel.h"

#include <gtest/gtest.h>

#include <array>

namespace orvix {
namespace {

constexpr std::array<std::uint8_t, 16> kSalt = {0, 1, 2,  3,  4,  5,  6,  7,
                                                8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::array<std::uint8_t, 4> kOtherSalt = {0xde, 0xad, 0xbe, 0xef};
constexpr const char* kUserPassword = "Tulip-42";
constexpr const char* kAdminPassword = "Quartz-Harbor";
// PBKDF2-HMAC-SHA256("Tulip-42", 000102..0f, 20000), computed independently.
constexpr const char* kTulipRecord =
    "pbkdf2-sha256$20000$000102030405060708090a0b0c0d0e0f$"
    "4194ea95033af357a6d0c97c3bd23c940c6074af7a979149ea91747cccdf88b5";

TEST(CredentialRecord, MakeParseFormat) {
    EXPECT_EQ(makeCredentialRecord(kUserPassword, kSalt), kTulipRecord);
    const auto parsed = parseCredentialRecord(kTulipRecord);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->iterations, 20000u);
    EXPECT_EQ(parsed->salt.size(), 16u);
    EXPECT_EQ(formatCredentialRecord(*parsed), kTulipRecord);
    EXPECT_TRUE(verifyCredential(kUserPassword, kTulipRecord));
    EXPECT_FALSE(verifyCredential("tulip-42", kTulipRecord));

    for (const std::string_view record : {kDefaultUserRecord, kDefaultAdminRecord}) {
        const auto builtIn = parseCredentialRecord(record);
        ASSERT_TRUE(builtIn) << record;
        EXPECT_EQ(builtIn->iterations, kCredentialIterations);
        EXPECT_EQ(formatCredentialRecord(*builtIn), record);
    }
}

// The factory records accept exactly their two passwords; stored settings keep working whatever
// computes the hash.
TEST(CredentialRecord, BuiltInRecordsAcceptTheirPasswordsOnly) {
    const struct {
        const char* password;
        bool user;
        bool admin;
    } cases[] = {
        {"maple407", true, false},    {"cobaltkeep", false, true}, {"Maple407", false, false},
        {"maple40", false, false},    {"maple4077", false, false}, {"maple407 ", false, false},
        {"cobaltKeep", false, false}, {"cobaltkee", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyCredential(c.password, kDefaultUserRecord), c.user) << c.password;
        EXPECT_EQ(verifyCredential(c.password, kDefaultAdminRecord), c.admin) << c.password;
    }
    const LevelRecords builtIn{std::string(kDefaultUserRecord), std::string(kDefaultAdminRecord)};
    EXPECT_EQ(checkPassword("maple407", builtIn), kAccessUser);
    EXPECT_EQ(checkPassword("cobaltkeep", builtIn), kAccessAdmin);
    EXPECT_EQ(checkPassword("cobaltkeepx", builtIn), kAccessNone);
}

TEST(CredentialRecord, NewRecordsDrawTheirOwnSalt) {
    const std::string a = newCredentialRecord("pass", 1000);
    const std::string b = newCredentialRecord("pass", 1000);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "two records of one password differ by their salt";
    const auto parsed = parseCredentialRecord(a);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->salt.size(), kNewSaltBytes);
    EXPECT_EQ(parsed->iterations, 1000u);
    EXPECT_TRUE(verifyCredential("pass", a));
    EXPECT_TRUE(verifyCredential("pass", b));
    EXPECT_FALSE(verifyCredential("Pass", a));
}

TEST(CredentialRecord, RejectsMalformedRecords) {
    const std::string hash(64, 'a');
    const std::string cases[] = {
        "",
        " ",
        "pbkdf2-sha256",
        "pbkdf2-sha1$20000$00$" + hash,
        "pbkdf2-sha256$$00$" + hash,
        "pbkdf2-sha256$0$00$" + hash,
        "pbkdf2-sha256$020000$00$" + hash,
        "pbkdf2-sha256$1000001$00$" + hash,
        "pbkdf2-sha256$-5$00$" + hash,
        "pbkdf2-sha256$20000$$" + hash,
        "pbkdf2-sha256$20000$0$" + hash,
        "pbkdf2-sha256$20000$zz$" + hash,
        "pbkdf2-sha256$20000$" + std::string(130, '0') + "$" + hash,
        "pbkdf2-sha256$20000$00$" + hash.substr(2),
        "pbkdf2-sha256$20000$00$" + hash + "00",
        "pbkdf2-sha256$20000$00$" + hash + "$",
        "pbkdf2-sha256$20000$00",
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(parseCredentialRecord(c)) << c;
        EXPECT_FALSE(verifyCredential("", c)) << c;
    }
}

TEST(LegacyPassword, ScrambleRaisesEachCharacterByItsPosition) {
    EXPECT_EQ(scrambleLegacyPassword("abc"), "ace");
    EXPECT_EQ(scrambleLegacyPassword("\xff\xff"), std::string("\xff\x00", 2)); // wraps modulo 256
    EXPECT_EQ(unscrambleLegacyPassword(std::string("\xff\x00", 2)), "\xff\xff");
    EXPECT_EQ(unscrambleLegacyPassword(scrambleLegacyPassword(kAdminPassword)), kAdminPassword);
}

class CredentialStoreTest : public test::TempSettingsHome {
protected:
    void SetUp() override {
        TempSettingsHome::SetUp();
        userRecord_ = makeCredentialRecord(kUserPassword, kSalt);
        adminRecord_ = makeCredentialRecord(kAdminPassword, kOtherSalt);
        ASSERT_TRUE(store().PutSetting(kVersionKey, kVersionStamp));
        ASSERT_TRUE(store().PutSetting(kUserPasswordKey, userRecord_));
        ASSERT_TRUE(store().PutSetting(kAdminPasswordKey, adminRecord_));
    }

    std::string userRecord_;
    std::string adminRecord_;
};

TEST_F(CredentialStoreTest, AccessLevelOfIsExactAndCaseSensitive) {
    const struct {
        std::string password;
        int level;
    } cases[] = {
        {kUserPassword, kAccessUser},   {kAdminPassword, kAccessAdmin},
        {"tulip-42", kAccessNone},      {"TULIP-42", kAccessNone},
        {"Tulip-4", kAccessNone},       {"Tulip-422", kAccessNone},
        {" Tulip-42", kAccessNone},     {"", kAccessNone},
        {"quartz-harbor", kAccessNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessLevelOf(c.password, store()), c.level) << c.password;
    }
}

TEST_F(CredentialStoreTest, DamagedRecordLocksItsLevelOnly) {
    ASSERT_TRUE(store().PutSetting(kAdminPasswordKey, adminRecord_.substr(1)));
    EXPECT_EQ(AccessLevelOf(kAdminPassword, store()), kAccessNone);
    EXPECT_EQ(AccessLevelOf(kUserPassword, store()), kAccessUser);
}

TEST_F(CredentialStoreTest, StorePasswordKeepsOnlyTheUnlockedLevelsRecord) {
    EXPECT_EQ(StorePassword(store(), kAdminPassword), kAccessAdmin);
    EXPECT_EQ(store().GetSetting(kPasswordKey, ""), adminRecord_);
    EXPECT_EQ(LoadSettings(store()).accessLevel, kAccessAdmin);
    EXPECT_EQ(readIni().find(kAdminPassword), std::string::npos);

    // One more character typed: level 0 at once, and " " stored.
    EXPECT_EQ(StorePassword(store(), std::string(kAdminPassword) + "x"), kAccessNone);
    EXPECT_EQ(store().GetSetting(kPasswordKey, ""), " ");
    EXPECT_EQ(LoadSettings(store()).accessLevel, kAccessNone);

    EXPECT_EQ(StorePassword(store(), kUserPassword), kAccessUser);
    EXPECT_EQ(LoadSettings(store()).accessLevel, kAccessUser);

    // A changed level record invalidates what was remembered.
    ASSERT_TRUE(store().PutSetting(kUserPasswordKey, makeCredentialRecord("new", kSalt)));
    EXPECT_EQ(LoadSettings(store()).accessLevel, kAccessNone);
}

TEST_F(CredentialStoreTest, OldScrambledPasswordIsConvertedOnLoad) {
    const struct {
        std::string password;
        int level;
        std::string stored;
    } cases[] = {
        {kUserPassword, kAccessUser, userRecord_},
        {kAdminPassword, kAccessAdmin, adminRecord_},
        {"wrong", kAccessNone, " "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store().PutSetting(kPasswordKey, scrambleLegacyPassword(c.password)));
        EXPECT_EQ(LoadSettings(store()).accessLevel, c.level) << c.password;
        EXPECT_EQ(store().GetSetting(kPasswordKey, ""), c.stored) << c.password;
    }
}

} // namespace
} // namespace orvix
