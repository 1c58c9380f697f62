/*
 * Derives salted password hashes, checks typed passwords against the user and administrator
 * records, and remembers the unlocked level in the settings store. A check works on a snapshot of
 * both records and returns a level, which is remembered by copying that level's record. Changing a
 * password takes two calls: the first works on the snapshot alone, the second confirms that the
 * administrator record is still the same and writes the new one. Failures of the crypto library
 * come back as false, nullopt or an empty string, so they end in no access or a refusal.
 */
#include "core/settings/Credential.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"
#include "core/util/LibCrypto.h"

#include <cctype>

#include <limits>

namespace orvix {

namespace {

constexpr char kSeparator = '$';
constexpr std::size_t kMaxIterationDigits = 7;

// An empty text gives an empty vector, not nullopt, so the caller has to check the size itself.
std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto byte = settingsText::fixedHex(hex, i, 2);
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += strFormat("%02x", static_cast<unsigned>(b));
    }
    return out;
}

// nullopt when the library fails: such a check never unlocks a level.
std::optional<std::array<std::uint8_t, 32>> derive(std::string_view password,
                                                   const CredentialRecord& record) {
    std::array<std::uint8_t, 32> out{};
    if (!pbkdf2Sha256(password, record.salt, record.iterations, out)) {
        return std::nullopt;
    }
    return out;
}

// The returned view points into `records` or at a constant, so `records` must outlive its use.
std::string_view rememberedValue(int level, const LevelRecords& records) {
    switch (level) {
    case kAccessAdmin:
        return records.admin;
    case kAccessUser:
        return records.user;
    default:
        return kNoPassword;
    }
}

// Tests only the scheme and the '$' after it; the rest may still be malformed. The size test comes
// first so that the index in the last condition is in range.
bool looksLikeRecord(std::string_view text) {
    return text.size() > kCredentialScheme.size() && text.starts_with(kCredentialScheme) &&
           text[kCredentialScheme.size()] == kSeparator;
}

} // namespace

std::optional<CredentialRecord> parseCredentialRecord(std::string_view text) {
    if (!looksLikeRecord(text)) {
        return std::nullopt;
    }
    text.remove_prefix(kCredentialScheme.size() + 1);
    const std::size_t iterEnd = text.find(kSeparator);
    if (iterEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view iterText = text.substr(0, iterEnd);
    text.remove_prefix(iterEnd + 1);
    const std::size_t saltEnd = text.find(kSeparator);
    if (saltEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view saltText = text.substr(0, saltEnd);
    // The hash is everything after the third '$', so trailing text of any kind ends up in it and
    // fails the hex or the 32-byte check.
    const std::string_view hashText = text.substr(saltEnd + 1);

    // Seven digits are enough for the limit of 1000000 and keep the number small before it is
    // converted. Refusing a leading '0' also rules out a count of 0.
    if (iterText.empty() || iterText.size() > kMaxIterationDigits || iterText.front() == '0') {
        return std::nullopt;
    }
    const auto iterations = settingsText::fixedDecimal(iterText, 0, iterText.size());
    if (!iterations || *iterations > kMaxCredentialIterations) {
        return std::nullopt;
    }
    auto salt = hexBytes(saltText);
    const auto hash = hexBytes(hashText);
    if (!salt || salt->empty() || salt->size() > kMaxSaltBytes || !hash || hash->size() != 32) {
        return std::nullopt;
    }
    CredentialRecord record;
    record.iterations = *iterations;
    record.salt = std::move(*salt);
    std::copy(hash->begin(), hash->end(), record.hash.begin());
    return record;
}

// Writes the fields as they are, without the limits parseCredentialRecord applies: a record with
// an empty salt, for example, can be written but not read back.
std::string formatCredentialRecord(const CredentialRecord& record) {
    return std::string(kCredentialScheme) + kSeparator + strFormat("%u", record.iterations) +
           kSeparator + toHex(record.salt) + kSeparator + toHex(record.hash);
}

std::string makeCredentialRecord(std::string_view password, std::span<const std::uint8_t> salt,
                                 std::uint32_t iterations) {
    CredentialRecord record;
    record.iterations = iterations;
    record.salt.assign(salt.begin(), salt.end());
    // derive uses only the salt and the iteration count, so both must be set before this call; the
    // hash is filled in from its result.
    const auto hash = derive(password, record);
    if (!hash) {
        return {};
    }
    record.hash = *hash;
    return formatCredentialRecord(record);
}

std::string newCredentialRecord(std::string_view password, std::uint32_t iterations) {
    std::array<std::uint8_t, kNewSaltBytes> salt{};
    // RAND_bytes reports success only with 1. On any other result the salt would still be all
    // zeros or unreliable, so no record is made.
    const auto& crypto = libCrypto();
    if (!crypto.ok || crypto.fn.RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        return {};
    }
    return makeCredentialRecord(password, salt, iterations);
}

bool pbkdf2Sha256(std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t iterations, std::span<std::uint8_t> out) {
    // The library takes its lengths and the iteration count as int, so larger values are refused
    // here before the casts below could turn them negative.
    constexpr auto kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (iterations == 0 || iterations > kIntMax || password.size() > kIntMax ||
        salt.size() > kIntMax || out.size() > kIntMax) {
        return false;
    }
    const auto& crypto = libCrypto();
    return crypto.ok && crypto.fn.PKCS5_PBKDF2_HMAC(
                            password.data(), static_cast<int>(password.size()), salt.data(),
                            static_cast<int>(salt.size()), static_cast<int>(iterations),
                            crypto.fn.EVP_sha256(), static_cast<int>(out.size()), out.data()) == 1;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The lengths of what is compared here (records, hashes) are public. Without the library
    // nothing is equal, so nothing is unlocked.
    const auto& crypto = libCrypto();
    return crypto.ok && a.size() == b.size() &&
           crypto.fn.CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool verifyCredential(std::string_view password, std::string_view record) {
    const std::optional<CredentialRecord> parsed = parseCredentialRecord(record);
    if (!parsed) {
        return false;
    }
    // The hash is derived with the record's own salt and iteration count, so records made with
    // another count still verify.
    const auto candidate = derive(password, *parsed);
    if (!candidate) {
        return false;
    }
    return constantTimeEquals(
        std::string_view(reinterpret_cast<const char*>(candidate->data()), candidate->size()),
        std::string_view(reinterpret_cast<const char*>(parsed->hash.data()), parsed->hash.size()));
}

std::string scrambleLegacyPassword(std::string_view password) {
    std::string out(password);
    // "abc" becomes "ace": the codes are raised by 0, 1 and 2. Going through unsigned char makes
    // the sum wrap modulo 256, which lets the subtraction in unscrambleLegacyPassword restore
    // every byte.
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) + i);
    }
    return out;
}

std::string unscrambleLegacyPassword(std::string_view stored) {
    std::string out(stored);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) - i);
    }
    return out;
}

// The order follows the members of LevelRecords, user before admin. Both are strings, so swapping
// them would compile and exchange the two levels.
LevelRecords levelRecords(const SettingsStore& store) {
    return {store.GetSetting(kUserPasswordKey, kDefaultUserRecord),
            store.GetSetting(kAdminPasswordKey, kDefaultAdminRecord)};
}

int checkPassword(std::string_view password, const LevelRecords& records) {
    if (password.empty()) {
        return kAccessNone;
    }
    // Both are always checked, so the time taken does not tell which level matched.
    const bool admin = verifyCredential(password, records.admin);
    const bool user = verifyCredential(password, records.user);
    // The higher level wins if one password matches both records.
    return admin ? kAccessAdmin : (user ? kAccessUser : kAccessNone);
}

void rememberAccessLevel(SettingsStore& store, int level, const LevelRecords& records) {
    store.PutSetting(kPasswordKey, rememberedValue(level, records));
}

int AccessLevelOf(std::string_view password, const SettingsStore& store) {
    return checkPassword(password, levelRecords(store));
}

// The same snapshot serves the check and the remembering, so the stored value is the very record
// that matched. A wrong password also overwrites the remembered level, with " ".
int StorePassword(SettingsStore& store, std::string_view password) {
    const LevelRecords records = levelRecords(store);
    const int level = checkPassword(password, records);
    rememberAccessLevel(store, level, records);
    return level;
}

int LoadAccessLevel(SettingsStore& store) {
    const std::string stored = store.GetSetting(kPasswordKey, kNoPassword);
    const LevelRecords records = levelRecords(store);
    // A remembered record is compared as text with the current two. After a password change the
    // old copy matches neither, and the level falls back to none without a key derivation.
    if (looksLikeRecord(stored)) {
        if (constantTimeEquals(stored, records.admin)) {
            return kAccessAdmin;
        }
        return constantTimeEquals(stored, records.user) ? kAccessUser : kAccessNone;
    }
    if (stored == kNoPassword || stored.empty()) {
        return kAccessNone;
    }
    // Older form: the scrambled password itself. Check it once and keep only the outcome.
    const int level = checkPassword(unscrambleLegacyPassword(stored), records);
    // Once this is written, the next start finds a record or " " and takes one of the branches
    // above.
    store.PutSetting(kPasswordKey, rememberedValue(level, records));
    return level;
}

std::optional<int> passwordLevelByName(std::string_view name) {
    if (name == "user") {
        return kAccessUser;
    }
    if (name == "admin") {
        return kAccessAdmin;
    }
    return std::nullopt;
}

// Every level except administrator maps to the user key, so callers must rule out other levels
// first, as preparePasswordChange does.
std::string_view passwordKeyOf(int level) {
    return level == kAccessAdmin ? kAdminPasswordKey : kUserPasswordKey;
}

PasswordChange preparePasswordChange(int level, std::string_view adminPassword,
                                     std::string_view newPassword, const LevelRecords& records) {
    PasswordChange change;
    change.level = level;
    // Kept so that commitPasswordChange can tell whether the record that authorised this change is
    // still in force.
    change.adminRecord = records.admin;
    // Returns a copy of `change` with the reason filled in; ok stays false and the record stays
    // empty, which commitPasswordChange refuses.
    const auto refuse = [&change](std::string why) {
        change.error = std::move(why);
        return change;
    };
    if (level != kAccessUser && level != kAccessAdmin) {
        return refuse("the level is neither user nor admin");
    }
    // Without the crypto library no password can be checked or stored: say that, rather than
    // calling the administrator password wrong.
    if (const auto& crypto = libCrypto(); !crypto.ok) {
        return refuse(crypto.error);
    }
    // The administrator password is checked before anything is said about the new one.
    if (adminPassword.empty() || !verifyCredential(adminPassword, records.admin)) {
        return refuse(kMsgPasswordWrong);
    }
    if (newPassword.empty()) {
        return refuse("the new password is empty");
    }
    if (newPassword.size() > kMaxPasswordLength) {
        return refuse(
            strFormat("the new password is longer than %zu characters", kMaxPasswordLength));
    }
    for (const char c : newPassword) {
        // iscntrl is defined only for unsigned char values and EOF, so a negative char must be
        // converted first.
        const auto u = static_cast<unsigned char>(c);
        if (std::iscntrl(u) != 0) {
            return refuse("the new password holds a control character");
        }
    }
    const std::string_view other = level == kAccessAdmin ? records.user : records.admin;
    // The salts differ, so equal passwords can't be found by comparing records; the new password
    // has to be derived against the other level's record.
    if (verifyCredential(newPassword, other)) {
        return refuse(level == kAccessAdmin ? "the new password is the user password"
                                            : "the new password is the administrator password");
    }
    change.record = newCredentialRecord(newPassword);
    if (change.record.empty()) {
        return refuse("no random bytes for the record's salt");
    }
    change.ok = true;
    return change;
}

bool commitPasswordChange(SettingsStore& store, const PasswordChange& change, std::string* error) {
    const auto fail = [error](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    // A refused change passes its own reason on; a default-constructed one has none and gets the
    // general message.
    if (!change.ok || change.record.empty()) {
        return fail(change.error.empty() ? "nothing to store" : change.error);
    }
    // The check may have run on another thread some time ago. If the administrator password was
    // replaced in between, the old one must no longer authorise a change.
    if (!constantTimeEquals(levelRecords(store).admin, change.adminRecord)) {
        return fail("the administrator password was changed meanwhile; nothing was stored");
    }
    if (!store.PutSetting(passwordKeyOf(change.level), change.record)) {
        return fail(store.path().string() + ": cannot write the settings file");
    }
    return true;
}

} // namespace orvix
