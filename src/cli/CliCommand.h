#pragma once
// orvix-cli subcommands register themselves here: each command lives in its own file and adds
// a CLI11 subcommand from a static registration object.
#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace orvix::cli {

// Adds one subcommand to the app; the subcommand's callback stores its exit code in *exitCode.
using CommandSetup = std::function<void(CLI::App& app, int* exitCode)>;

std::vector<CommandSetup>& commandSetups();

struct RegisterCommand {
    explicit RegisterCommand(CommandSetup setup) { commandSetups().push_back(std::move(setup)); }
};

} // namespace orvix::cli
