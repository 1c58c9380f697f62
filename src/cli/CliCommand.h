#pragma once
// orvix-cli subcommands register themselves here: each command lives in its own file and adds
// a CLI11 subcommand from a static registration object.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace orvix::cli {

// The one exit-code table of every command; scripts on a production line branch on it.
inline constexpr int kExitOk = 0;     // done and checked
inline constexpr int kExitFailed = 1; // the operation ran and failed (FAIL, no reply, mismatch)
inline constexpr int kExitUsage = 2;  // bad usage or input (unknown option, missing file, ...)

// The table as `--help` and the README show it.
inline constexpr const char* kExitCodeTable = "Exit codes (every command):\n"
                                              "  0  success: the operation was done and checked\n"
                                              "  1  the operation ran and failed (FAIL, no "
                                              "reply, mismatch, link lost)\n"
                                              "  2  bad usage or input (unknown option, missing "
                                              "or unreadable file, refused value)\n";

// orvix-cli builds only the parser of the subcommand a run names: the others appear in `--help`
// with their name and description and nothing else, so a short command does not pay for the
// options of every other one at start. A command registers its name, description and setup:
//
//   void setupName(CLI::App* cmd, int* exitCode) {
//       auto args = std::make_shared<NameArgs>();
//       cmd->add_option("--value", args->value, "...");
//       cmd->callback([args, exitCode] { *exitCode = runName(*args); });
//   }
//   RegisterCommand reg{"name", "What it does", setupName};
//
// The setup runs when the run names the subcommand, before its words are parsed; the callback
// stores the command's exit code in *exitCode.
using SubcommandSetup = std::function<void(CLI::App* cmd, int* exitCode)>;

// The older form adds its subcommand (or anything else) to the top-level app itself, at every
// start; it stays for registrations that need the whole app.
using CommandSetup = std::function<void(CLI::App& app, int* exitCode)>;

struct CommandRegistration {
    std::string name; // empty for the older form
    std::string description;
    SubcommandSetup setup;
    CommandSetup appSetup;
};

std::vector<CommandRegistration>& commandRegistrations();

struct RegisterCommand {
    RegisterCommand(std::string name, std::string description, SubcommandSetup setup) {
        commandRegistrations().push_back(
            {std::move(name), std::move(description), std::move(setup), {}});
    }
    explicit RegisterCommand(CommandSetup setup) {
        commandRegistrations().push_back({{}, {}, {}, std::move(setup)});
    }
};

// Prints `text` on stderr and marks the run as bad usage or input: the process exits with
// kExitUsage whatever the command returns after it. Returns kExitUsage for `return usageError(..)`.
int usageError(const std::string& text);
bool usageErrorReported();

// kExitOk when `path` names a regular file this process can read; otherwise the reason, with the
// path, goes to stderr as a usage error and the result is kExitUsage. For
// `if (const int e = checkInputFile(path)) return e;` before a command reads a file.
int checkInputFile(const std::string& path);

// A worker of this run ended by an error: the run cannot exit with kExitOk.
void noteOperationFailed();
bool operationFailedReported();

} // namespace orvix::cli
