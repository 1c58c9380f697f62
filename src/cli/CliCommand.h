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

// Adds one subcommand to the app; the subcommand's callback stores its exit code in *exitCode.
using CommandSetup = std::function<void(CLI::App& app, int* exitCode)>;

std::vector<CommandSetup>& commandSetups();

struct RegisterCommand {
    explicit RegisterCommand(CommandSetup setup) { commandSetups().push_back(std::move(setup)); }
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
