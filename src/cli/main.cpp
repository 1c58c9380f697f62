// orvix-cli: the scripted and production front end over the same core as the window.
#include "cli/CliCommand.h"

namespace orvix::cli {
std::vector<CommandSetup>& commandSetups() {
    static std::vector<CommandSetup> setups;
    return setups;
}
} // namespace orvix::cli

int main(int argc, char** argv) {
    CLI::App app{"orvix-cli: touch-controller bridge tool for scripts and production lines"};
    app.require_subcommand(1);
    int exitCode = 0;
    for (auto& setup : orvix::cli::commandSetups()) {
        setup(app, &exitCode);
    }
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
