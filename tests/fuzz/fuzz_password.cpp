// The password records as the settings file holds them: any text as "wSetting" (a level's record,
// " ", or the older scrambled password that start-up converts) and as a record of its own. A
// record that parses formats back to the very same text, start-up yields a level 0..2 and never
// keeps a scrambled password, and the older form of a level's password unlocks that level.
#include "FuzzFile.h"

#include "core/settings/Credential.h"
#include "core/settings/IniFile.h"
#include "core/settings/SettingsStore.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace orvix;

// Records of one round each, so that a scrambled value's check stays fast.
const std::string& record(std::string_view password) {
    static const std::string user = [] {
        const std::array<uint8_t, 4> salt{1, 2, 3, 4};
        return makeCredentialRecord("user", salt, 1);
    }();
    static const std::string admin = [] {
        const std::array<uint8_t, 4> salt{5, 6, 7, 8};
        return makeCredentialRecord("admin", salt, 1);
    }();
    return password == "user" ? user : admin;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto parsed = parseCredentialRecord(text)) {
        // Hex digits may come back in the other case; nothing else may change.
        if (!sameIgnoringCase(formatCredentialRecord(*parsed), text) || parsed->iterations == 0 ||
            parsed->iterations > kMaxCredentialIterations || parsed->salt.empty() ||
            parsed->salt.size() > kMaxSaltBytes) {
            std::abort();
        }
        // Checking a password against it costs its rounds: only the cheap ones here.
        if (parsed->iterations <= 64) {
            (void)verifyCredential("admin", text);
        }
    }
    (void)unscrambleLegacyPassword(text);

    if (!IniFile::validValue(text)) {
        return 0;
    }
    const std::string ini = "[OrvixOption]\nUserPasswordSetting=" + record("user") +
                            "\nAdminPasswordSetting=" + record("admin") +
                            "\nwSetting=" + std::string(text) + "\n";
    SettingsStore store(fuzz::writeScratch("Orvix.ini", ini));
    const int level = LoadAccessLevel(store);
    if (level < kAccessNone || level > kAccessAdmin) {
        std::abort();
    }
    // What start-up leaves in "wSetting" is a level's record or " ", never a password.
    const std::string kept = store.GetSetting(kPasswordKey, kNoPassword);
    const std::string_view expected = level == kAccessAdmin  ? record("admin")
                                      : level == kAccessUser ? record("user")
                                                             : kNoPassword;
    // The older form: anything but a record or " " (blanks around it aside, which the file's
    // reader may trim).
    const bool legacy = !text.empty() && !text.starts_with(std::string(kCredentialScheme) + "$") &&
                        text.find_first_of(" \t") == std::string_view::npos;
    if (legacy && kept != expected) {
        std::abort();
    }
    if (text == scrambleLegacyPassword("admin") && level != kAccessAdmin) {
        std::abort();
    }
    // A record stays as it is and gives its own level on the next start too.
    if (LoadAccessLevel(store) != level) {
        std::abort();
    }
    return 0;
}
