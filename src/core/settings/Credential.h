#pragma once
// Access passwords and levels (0 none, 1 user, 2 administrator).
//
// Neither this program nor the settings file holds a password in the clear:
// - "UserPasswordSetting" and "AdminPasswordSetting" each hold a credential record
//       pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
//   (PBKDF2-HMAC-SHA256 of the password, decimal iteration count, lower-case hex salt and 32-byte
//   hash). When a key is absent, the built-in record of that level's factory password applies;
//   only the record is built in, so the program never contains the password itself.
// - A typed password is checked by deriving its hash with each record's salt and iteration count
//   and comparing in constant time, exactly and case-sensitively.
// - "wSetting" remembers the level the last typed password unlocked by holding that level's
//   record (" " for none). Start-up compares it with the two records, which needs no hashing, so
//   the level survives a restart without the password being stored anywhere.
// - A "wSetting" from older versions (the password itself, each character's code raised by its
//   position) is converted once at start-up and rewritten as a record or " ".
// The levels keep casual users away from administrator functions; whoever can edit the settings
// file can change the records, as they could always delete the file.
//
// 20000 iterations: a check verifies two records, which stays in the tens of milliseconds (the
// password field runs it off the UI thread when the user confirms) while still making each guess
// against a copied record cost 20000 HMAC rounds.
//
// The hashing, the constant-time comparison and the random salts come from libcrypto, loaded on
// first use; without it no password unlocks a level and a change is refused with the reason.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

class SettingsStore;

inline constexpr int kAccessNone = 0;
inline constexpr int kAccessUser = 1;
inline constexpr int kAccessAdmin = 2;

inline constexpr std::string_view kPasswordKey = "wSetting";
inline constexpr std::string_view kNoPassword = " ";
inline constexpr std::string_view kUserPasswordKey = "UserPasswordSetting";
inline constexpr std::string_view kAdminPasswordKey = "AdminPasswordSetting";

inline constexpr std::string_view kCredentialScheme = "pbkdf2-sha256";
inline constexpr std::uint32_t kCredentialIterations = 20000;
// Records asking for more rounds are rejected rather than freezing the password field.
inline constexpr std::uint32_t kMaxCredentialIterations = 1000000;
inline constexpr std::size_t kMaxSaltBytes = 64;
inline constexpr std::size_t kNewSaltBytes = 16;

// Records of the factory passwords of level 1 and level 2.
inline constexpr std::string_view kDefaultUserRecord =
    "pbkdf2-sha256$20000$e9a7c74ad3f022a8862125f57cad3470$"
    "deac8426b7fa048937ef0694872373c12d9c7ac90d74a20e5fb571659ac021fd";
inline constexpr std::string_view kDefaultAdminRecord =
    "pbkdf2-sha256$20000$0072de70ff9b7e60e5855b14e41e95c3$"
    "54b5aa7d453d234e5eef11a338939b2f4efbbc442dedfa904f60e24ea527646c";

struct CredentialRecord {
    std::uint32_t iterations = kCredentialIterations;
    std::vector<std::uint8_t> salt;
    std::array<std::uint8_t, 32> hash{};
};

// nullopt unless the text is exactly a record: the scheme, 1..1000000 iterations without
// leading zeros, 1..64 salt bytes and 32 hash bytes in hex.
std::optional<CredentialRecord> parseCredentialRecord(std::string_view text);
std::string formatCredentialRecord(const CredentialRecord& record);
std::string makeCredentialRecord(std::string_view password, std::span<const std::uint8_t> salt,
                                 std::uint32_t iterations = kCredentialIterations);
// A record with a fresh random salt of kNewSaltBytes; empty when no random bytes are available.
std::string newCredentialRecord(std::string_view password,
                                std::uint32_t iterations = kCredentialIterations);
// PBKDF2-HMAC-SHA256 of the password into `out` (any length); false on a library failure or an
// iteration count of 0.
bool pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t iterations, std::span<std::uint8_t> out);
// False for a malformed record: a level whose record is damaged cannot be unlocked.
bool verifyCredential(std::string_view password, std::string_view record);
// Compares without an early exit, so the time taken does not tell where a mismatch is.
bool constantTimeEquals(std::string_view a, std::string_view b);

// The older "wSetting" form: character i stored with its code raised by i (modulo 256).
std::string scrambleLegacyPassword(std::string_view password);
std::string unscrambleLegacyPassword(std::string_view stored);

// Level unlocked by `password` against the two records in the store. The empty password never
// unlocks a level.
int AccessLevelOf(std::string_view password, const SettingsStore& store);

// For the password field: checks the password, stores the unlocked level's record (or " ") in
// "wSetting" and returns the level.
int StorePassword(SettingsStore& store, std::string_view password);

// The same in two steps, so the key derivation can run away from the thread that owns the store:
// read the records, check against them anywhere, then remember the outcome.
struct LevelRecords {
    std::string user;
    std::string admin;
};
LevelRecords levelRecords(const SettingsStore& store);
// Derives and compares; the empty password never unlocks a level. Any thread.
int checkPassword(std::string_view password, const LevelRecords& records);
// Stores the level's record (or " ") in "wSetting".
void rememberAccessLevel(SettingsStore& store, int level, const LevelRecords& records);

// Start-up: the level remembered in "wSetting", converting an older scrambled value on the way.
int LoadAccessLevel(SettingsStore& store);

// Changing a level's password. Only whoever knows the administrator password may set either
// password. The new one is stored as a fresh record (new salt) under the level's key; the
// password itself is never stored. A "wSetting" that remembered the changed level holds the old
// record, which matches nothing any more: that level must be unlocked again with the new
// password.
//
// Also in two steps, so that the key derivations (checking the administrator password, making
// the record) run away from the thread that owns the store.
inline constexpr std::size_t kMaxPasswordLength = 128;
inline constexpr const char* kMsgPasswordWrong = "Password Error";

struct PasswordChange {
    bool ok = false;
    int level = kAccessNone;
    std::string record;      // the new record, to store under the level's key
    std::string adminRecord; // the administrator record the check was made against
    std::string error;       // why the change was refused
};

// "user" or "admin" to 1 or 2; nullopt for anything else.
std::optional<int> passwordLevelByName(std::string_view name);
// The key of a level's record: "UserPasswordSetting" or "AdminPasswordSetting".
std::string_view passwordKeyOf(int level);

// Any thread: checks the administrator password against the records and makes the new record.
// Refused: a level other than user or administrator, a wrong administrator password
// (kMsgPasswordWrong), an empty new password, one longer than kMaxPasswordLength or holding a
// control character, or one that is already the other level's password (one password cannot
// unlock two levels).
PasswordChange preparePasswordChange(int level, std::string_view adminPassword,
                                     std::string_view newPassword, const LevelRecords& records);
// The store's thread: stores the record. Refused when the administrator record has changed since
// the check, or the store cannot be written (with its path).
bool commitPasswordChange(SettingsStore& store, const PasswordChange& change, std::string* error);

} // namespace orvix
