// orvix-cli password set user|admin: changes a level's password. The current administrator
// password and the new password come from standard input, one line each, so neither shows in the
// process list or the shell's history. Exit code 0 when the new record is stored, 1 when the
// administrator password is wrong or the settings file cannot be written, 2 for bad input.
#include "cli/CliCommand.h"
#include "core/settings/Credential.h"
#include "core/settings/SettingsModel.h"
#include "core/settings/SettingsStore.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace orvix::cli {
namespace {

constexpr int kFailed = 1;
constexpr int kRefused = 2;

struct PasswordArgs {
    std::string level;
};

// One line of standard input without its CR LF or LF end; nullopt at its end.
std::optional<std::string> inputLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return line;
}

int setPassword(const PasswordArgs& a) {
    const std::optional<int> level = passwordLevelByName(a.level);
    if (!level) {
        std::fprintf(stderr, "%s: the level is neither user nor admin\n", a.level.c_str());
        return kRefused;
    }
    const std::optional<std::string> admin = inputLine();
    const std::optional<std::string> fresh = admin ? inputLine() : std::nullopt;
    if (!fresh) {
        std::fprintf(stderr, "standard input: expected the administrator password and the new "
                             "password, one line each\n");
        return kRefused;
    }
    SettingsStore store(SettingsStore::DefaultPath());
    // As the window starts: a file of another version is discarded now, and the file carries
    // this version's stamp, so the window's next start keeps the record stored here.
    LoadSettings(store);
    const PasswordChange change =
        preparePasswordChange(*level, *admin, *fresh, levelRecords(store));
    if (!change.ok) {
        std::fprintf(stderr, "%s\n", change.error.c_str());
        return change.error == kMsgPasswordWrong ? kFailed : kRefused;
    }
    std::string error;
    if (!commitPasswordChange(store, change, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kFailed;
    }
    std::fprintf(stderr, "%s password changed\n", a.level.c_str());
    return 0;
}

void setupPassword(CLI::App* password, int* exitCode) {
    password->require_subcommand(1);
    auto args = std::make_shared<PasswordArgs>();
    auto* set = password->add_subcommand(
        "set", "Change the user or administrator password; standard input holds the "
               "administrator password, then the new password, one line each");
    set->add_option("LEVEL", args->level, "user or admin")
        ->required()
        ->check(CLI::IsMember({"user", "admin"}));
    set->callback([args, exitCode] { *exitCode = setPassword(*args); });
}
RegisterCommand reg{"password", "Access passwords", setupPassword};

} // namespace
} // namespace orvix::cli
