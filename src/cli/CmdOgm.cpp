// orvix-cli ogm: the OGM board project with the target's slave address and, from a HEX file,
// its hex.c. Needs the user or administrator level.
#include "cli/CliCommand.h"
#include "core/gen/ConfigOgm.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace orvix::cli {
namespace {

struct OgmArgs {
    std::string slave;
    std::string hex;
    std::string dir;
    bool passwordStdin = false;
};

int makeOgm(const OgmArgs& a) {
    SettingsStore store(SettingsStore::DefaultPath());
    if (gen::generatorAccessLevel(store, a.passwordStdin ? &std::cin : nullptr) <
        gen::kOgmAccessLevel) {
        std::fprintf(stderr, "%s\n", gen::kPasswordError);
        return 1;
    }
    // The stored address is the window's; a flag changes it for this run only.
    const std::string slave = a.slave.empty() ? gen::loadOgmSlaveText(store) : a.slave;
    std::optional<std::filesystem::path> hex;
    if (!a.hex.empty()) {
        hex = a.hex;
    }
    const gen::OgmWriteResult r = gen::writeOgmProject(a.dir, slave, hex, std::time(nullptr));
    if (!r.folder.empty()) {
        std::printf("%s\n", r.folder.string().c_str());
    }
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

void setupOgm(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<OgmArgs>();
    cmd->add_option("--slave", args->slave, "Slave address, one or two hexadecimal digits");
    cmd->add_option("--hex", args->hex, "Make hex.c from this HEX file")->check(CLI::ExistingFile);
    cmd->add_option("--dir", args->dir, "Folder to make the project folder in")
        ->required()
        ->check(CLI::ExistingDirectory);
    cmd->add_flag("--password-stdin", args->passwordStdin,
                  "Read the access password from the first line of standard input");
    cmd->callback([args, exitCode] { *exitCode = makeOgm(*args); });
}
RegisterCommand reg{"ogm", "Write the OGM board's source project", setupOgm};

} // namespace
} // namespace orvix::cli
