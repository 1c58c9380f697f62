/*
 * Checks how a password becomes a salted record, how a typed password is matched to an access
 * level, and how records are stored, remembered and replaced. The record tests need no store: they
 * make, parse, format and verify text directly. The store tests start from a fixture that writes
 * one user and one administrator record, and then go through AccessLevelOf, StorePassword and
 * LoadSettings. A password change takes two steps: preparePasswordChange checks the request
 * against a copy of the records, and commitPasswordChange writes the result only if that check
 * still holds.
 */
#include "core/settings/Credential.h"

#include "TempSettingsHome.h"
#include "core/settings/SettingsModel.h"

#include <gtest/gtest.h>

#include <array>

namespace orvix {
namespace {

// A fixed salt makes the record reproducible; its bytes are the 000102..0f part of kTulipRecord,
// so changing one means recomputing the other.
constexpr std::array<std::uint8_t, 16> kSalt = {0, 1, 2,  3,  4,  5,  6,  7,
                                                8, 9, 10, 11, 12, 13, 14, 15};
// Four bytes instead of sixteen, so the store tests also cover a record with a shorter salt.
constexpr std::array<std::uint8_t, 4> kOtherSalt = {0xde, 0xad, 0xbe, 0xef};
constexpr const char* kUserPassword = "Tulip-42";
constexpr const char* kAdminPassword = "Quartz-Harbor";
// PBKDF2-HMAC-SHA256("Tulip-42", 000102..0f, 20000), computed independently.
constexpr const char* kTulipRecord =
    "pbkdf2-sha256$20000$000102030405060708090a0b0c0d0e0f$"
    "4194ea95033af357a6d0c97c3bd23c940c6074af7a979149ea91747cccdf88b5";

// A record has four parts split by '$': the scheme, the rounds, the salt in hex and the hash as 64
// hex digits. Formatting the parsed record must give back the identical text, because stored
// records are later compared as text.
TEST(CredentialRecord, MakeParseFormat) {
    EXPECT_EQ(makeCredentialRecord(kUserPassword, kSalt), kTulipRecord);
    const auto parsed = parseCredentialRecord(kTulipRecord);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->iterations, 20000u);
    EXPECT_EQ(parsed->salt.size(), 16u);
    EXPECT_EQ(formatCredentialRecord(*parsed), kTulipRecord);
    EXPECT_TRUE(verifyCredential(kUserPassword, kTulipRecord));
    EXPECT_FALSE(verifyCredential("tulip-42", kTulipRecord));

    // The built-in records must already be in the exact form that formatting produces, and must
    // carry the current round count; raising kCredentialIterations alone makes this loop fail.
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
    // The near misses change one thing at a time: the case of a letter, a missing last character,
    // an extra one, a trailing space, or nothing typed at all.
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
    // The aggregate is filled in order, user record first and administrator record second;
    // swapping them would swap the levels that checkPassword returns.
    const LevelRecords builtIn{std::string(kDefaultUserRecord), std::string(kDefaultAdminRecord)};
    EXPECT_EQ(checkPassword("maple407", builtIn), kAccessUser);
    EXPECT_EQ(checkPassword("cobaltkeep", builtIn), kAccessAdmin);
    EXPECT_EQ(checkPassword("cobaltkeepx", builtIn), kAccessNone);
}

// The round count passed in travels inside the record, which is why verifyCredential needs only
// the password and the record to repeat the computation with 1000 rounds.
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
    // Each entry breaks one part of the format. The rounds are empty, zero, zero-padded, too many
    // or negative; the salt is empty, half a byte, not hex, or 130 digits (65 bytes); the hash is
    // 62 or 66 digits long, followed by a fifth part, or absent.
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
        // A malformed record must verify as false even for an empty password, so damage to a
        // record can never open a level.
        EXPECT_FALSE(verifyCredential("", c)) << c;
    }
}

TEST(LegacyPassword, ScrambleRaisesEachCharacterByItsPosition) {
    // Positions count from 0: 'a' + 0 is 'a', 'b' + 1 is 'c' and 'c' + 2 is 'e'.
    EXPECT_EQ(scrambleLegacyPassword("abc"), "ace");
    // The second byte is 0xff + 1, which wraps to 0. The explicit length 2 keeps that zero byte in
    // the expected string, where a plain literal would end before it.
    EXPECT_EQ(scrambleLegacyPassword("\xff\xff"), std::string("\xff\x00", 2)); // wraps modulo 256
    EXPECT_EQ(unscrambleLegacyPassword(std::string("\xff\x00", 2)), "\xff\xff");
    EXPECT_EQ(unscrambleLegacyPassword(scrambleLegacyPassword(kAdminPassword)), kAdminPassword);
}

// Gives each test a store holding a version stamp and one record per level, and keeps the record
// texts so that tests can compare or restore them.
class CredentialStoreTest : public test::TempSettingsHome {
protected:
    void SetUp() override {
        // The base set-up has to run first, because store() is used right after it. A failed
        // ASSERT in here makes GoogleTest skip the test body.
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
    // Dropping the first character spoils the scheme name, so the record no longer parses and no
    // password can match it. The user record is judged on its own and still works.
    ASSERT_TRUE(store().PutSetting(kAdminPasswordKey, adminRecord_.substr(1)));
    EXPECT_EQ(AccessLevelOf(kAdminPassword, store()), kAccessNone);
    EXPECT_EQ(AccessLevelOf(kUserPassword, store()), kAccessUser);
}

TEST_F(CredentialStoreTest, StorePasswordKeepsOnlyTheUnlockedLevelsRecord) {
    EXPECT_EQ(StorePassword(store(), kAdminPassword), kAccessAdmin);
    // What is remembered is a copy of the matching level's record, not the password. LoadSettings
    // finds the level again by comparing that copy with the level records.
    EXPECT_EQ(store().GetSetting(kPasswordKey, ""), adminRecord_);
    EXPECT_EQ(LoadSettings(store()).accessLevel, kAccessAdmin);
    // The settings file itself is searched, to prove that the typed text did not reach it under
    // any key.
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

// The old form holds the scrambled password itself. Loading unscrambles it, checks it against the
// level records and overwrites it with the matching record, or with a single space if nothing
// matches, so the readable form is gone after one load.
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

// A level's password changes only with the administrator password, and is stored as a fresh
// record; the other level and the password itself stay out of it.
TEST_F(CredentialStoreTest, PasswordsChangeWithTheAdministratorPassword) {
    struct Case {
        int level;
        const char* fresh;
        int freshLevel;    // what the new password unlocks afterwards
        const char* opens; // the other level's password, still working
        int opensLevel;
    };
    const Case cases[] = {
        {kAccessUser, "Fern-7", kAccessUser, kAdminPassword, kAccessAdmin},
        {kAccessAdmin, "Basalt-9", kAccessAdmin, kUserPassword, kAccessUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fresh);
        // The previous case replaced one of the records, so both are put back; otherwise the
        // administrator password could stop matching.
        ASSERT_TRUE(store().PutSetting(kUserPasswordKey, userRecord_));
        ASSERT_TRUE(store().PutSetting(kAdminPasswordKey, adminRecord_));
        // Preparing gets only a copy of the records and writes nothing; the new record reaches the
        // store in commitPasswordChange.
        const PasswordChange change =
            preparePasswordChange(c.level, kAdminPassword, c.fresh, levelRecords(store()));
        ASSERT_TRUE(change.ok) << change.error;
        std::string error;
        ASSERT_TRUE(commitPasswordChange(store(), change, &error)) << error;
        const std::string record = store().GetSetting(passwordKeyOf(c.level), "");
        EXPECT_EQ(record, change.record);
        EXPECT_TRUE(parseCredentialRecord(record).has_value());
        EXPECT_EQ(AccessLevelOf(c.fresh, store()), c.freshLevel);
        EXPECT_EQ(AccessLevelOf(c.opens, store()), c.opensLevel);
        // The old password of the changed level must stop working. In the administrator case this
        // is the same password that authorised the change.
        EXPECT_EQ(AccessLevelOf(c.level == kAccessUser ? kUserPassword : kAdminPassword, store()),
                  kAccessNone);
        EXPECT_EQ(readIni().find(c.fresh), std::string::npos);
    }
}

TEST_F(CredentialStoreTest, RefusedPasswordChangesStoreNothing) {
    struct Case {
        int level;
        std::string admin;
        std::string fresh;
        std::string error;
    };
    // The last two rows refuse a password that already opens the other level: the level is found
    // from the password alone, so one password for both would be ambiguous.
    const Case cases[] = {
        {kAccessUser, "quartz-harbor", "Fern-7", "Password Error"},
        {kAccessUser, "", "Fern-7", "Password Error"},
        {kAccessUser, kUserPassword, "Fern-7", "Password Error"}, // a user cannot change it
        {kAccessNone, kAdminPassword, "Fern-7", "the level is neither user nor admin"},
        {kAccessUser, kAdminPassword, "", "the new password is empty"},
        {kAccessUser, kAdminPassword, std::string(kMaxPasswordLength + 1, 'a'),
         "the new password is longer than 128 characters"},
        {kAccessAdmin, kAdminPassword, "tab\there", "the new password holds a control character"},
        {kAccessUser, kAdminPassword, kAdminPassword,
         "the new password is the administrator password"},
        {kAccessAdmin, kAdminPassword, kUserPassword, "the new password is the user password"},
    };
    // The whole file is compared after each refusal, so a write to any key would show.
    const std::string before = readIni();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const PasswordChange change =
            preparePasswordChange(c.level, c.admin, c.fresh, levelRecords(store()));
        EXPECT_FALSE(change.ok);
        EXPECT_EQ(change.error, c.error);
        EXPECT_TRUE(change.record.empty());
        std::string error;
        // Committing a refused change must fail by itself, even if the caller ignored change.ok.
        EXPECT_FALSE(commitPasswordChange(store(), change, &error));
        EXPECT_EQ(readIni(), before);
    }

    // A check made against an administrator record that has changed since is not stored.
    const PasswordChange late =
        preparePasswordChange(kAccessUser, kAdminPassword, "Fern-7", levelRecords(store()));
    ASSERT_TRUE(late.ok);
    // Replaces the administrator record between the two steps, so the password checked while
    // preparing no longer proves anything.
    ASSERT_TRUE(store().PutSetting(kAdminPasswordKey, makeCredentialRecord("other", kSalt)));
    std::string error;
    EXPECT_FALSE(commitPasswordChange(store(), late, &error));
    EXPECT_EQ(store().GetSetting(kUserPasswordKey, ""), userRecord_);
}

} // namespace
} // namespace orvix
