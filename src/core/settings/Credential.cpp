#include "core/settings/Credential.h"

#include "core/settings/Pbkdf2.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

namespace orvix {

namespace {

constexpr char kSeparator = '$';
constexpr std::size_t kMaxIterationDigits = 7;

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

std::array<std::uint8_t, 32> derive(std::string_view password, const CredentialRecord& record) {
    const std::vector<std::uint8_t> dk =
        pbkdf2HmacSha256(password, record.salt, record.iterations, 32);
    std::array<std::uint8_t, 32> out{};
    std::copy(dk.begin(), dk.end(), out.begin());
    return out;
}

struct LevelRecords {
    std::string user;
    std::string admin;
};

LevelRecords levelRecords(const SettingsStore& store) {
    return {store.GetSetting(kUserPasswordKey, kDefaultUserRecord),
            store.GetSetting(kAdminPasswordKey, kDefaultAdminRecord)};
}

int levelOf(std::string_view password, const LevelRecords& records) {
    if (password.empty()) {
        return kAccessNone;
    }
    // Both are always checked, so the time taken does not tell which level matched.
    const bool admin = verifyCredential(password, records.admin);
    const bool user = verifyCredential(password, records.user);
    return admin ? kAccessAdmin : (user ? kAccessUser : kAccessNone);
}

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
    const std::string_view hashText = text.substr(saltEnd + 1);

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

std::string formatCredentialRecord(const CredentialRecord& record) {
    return std::string(kCredentialScheme) + kSeparator + strFormat("%u", record.iterations) +
           kSeparator + toHex(record.salt) + kSeparator + toHex(record.hash);
}

std::string makeCredentialRecord(std::string_view password, std::span<const std::uint8_t> salt,
                                 std::uint32_t iterations) {
    CredentialRecord record;
    record.iterations = iterations;
    record.salt.assign(salt.begin(), salt.end());
    record.hash = derive(password, record);
    return formatCredentialRecord(record);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return diff == 0;
}

bool verifyCredential(std::string_view password, std::string_view record) {
    const std::optional<CredentialRecord> parsed = parseCredentialRecord(record);
    if (!parsed) {
        return false;
    }
    const std::array<std::uint8_t, 32> candidate = derive(password, *parsed);
    return constantTimeEquals(
        std::string_view(reinterpret_cast<const char*>(candidate.data()), candidate.size()),
        std::string_view(reinterpret_cast<const char*>(parsed->hash.data()), parsed->hash.size()));
}

std::string scrambleLegacyPassword(std::string_view password) {
    std::string out(password);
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

int AccessLevelOf(std::string_view password, const SettingsStore& store) {
    return levelOf(password, levelRecords(store));
}

int StorePassword(SettingsStore& store, std::string_view password) {
    const LevelRecords records = levelRecords(store);
    const int level = levelOf(password, records);
    store.PutSetting(kPasswordKey, rememberedValue(level, records));
    return level;
}

int LoadAccessLevel(SettingsStore& store) {
    const std::string stored = store.GetSetting(kPasswordKey, kNoPassword);
    const LevelRecords records = levelRecords(store);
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
    const int level = levelOf(unscrambleLegacyPassword(stored), records);
    store.PutSetting(kPasswordKey, rememberedValue(level, records));
    return level;
}

} // namespace orvix
