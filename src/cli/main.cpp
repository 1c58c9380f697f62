// orvix-cli: the scripted and production front end over the same core as the window.
#include "cli/CliCommand.h"
#include "core/util/JsonText.h"
#include "core/util/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orvix::cli {

std::vector<CommandRegistration>& commandRegistrations() {
    static std::vector<CommandRegistration> registrations;
    return registrations;
}

namespace {
std::atomic<bool> gUsageError{false};
std::atomic<bool> gOperationFailed{false};
} // namespace

int usageError(const std::string& text) {
    gUsageError = true;
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitUsage;
}

bool usageErrorReported() {
    return gUsageError.load();
}

int checkInputFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        return usageError(path + ": no such file" +
                          (ec && ec != std::errc::no_such_file_or_directory
                               ? " (" + ec.message() + ")"
                               : std::string()));
    }
    if (std::filesystem::is_directory(status)) {
        return usageError(path + ": is a directory, not a file");
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return usageError(path + ": cannot be read: " + std::strerror(errno));
    }
    return kExitOk;
}

void noteOperationFailed() {
    gOperationFailed = true;
}

bool operationFailedReported() {
    return gOperationFailed.load();
}

namespace {

// With --json every line a command writes on stderr leaves as one JSON object, so a script
// reads one format whatever failed: {"message":...} for each line, and the run's last line,
// when the run failed, as {"error":...,"exitCode":N}. The commands keep writing plain lines;
// stderr is a pipe read by a thread that wraps them as they come.
class JsonStderr {
public:
    bool start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
            return false;
        }
        original_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (original_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
            return false;
        }
        ::close(fds[1]);
        read_ = fds[0];
        reader_ = std::thread([this] { pump(); });
        return true;
    }

    // Puts stderr back and writes the held-back last line as the run's outcome.
    void finish(int exitCode) {
        if (original_ < 0) {
            return;
        }
        std::fflush(stderr);
        ::dup2(original_, STDERR_FILENO);
        const char one = 1;
        writeAll(wake_[1], std::string_view(&one, 1));
        reader_.join();
        if (!partial_.empty()) {
            emitHeld();
            held_ = partial_;
            hasHeld_ = true;
        }
        if (exitCode != kExitOk) {
            const std::string reason = hasHeld_ ? held_ : "failed";
            writeAll(STDERR_FILENO, "{\"error\":" + jsonQuoted(reason) +
                                        ",\"exitCode\":" + std::to_string(exitCode) + "}\n");
        } else {
            emitHeld();
        }
        ::close(original_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        original_ = -1;
    }

private:
    void emitHeld() {
        if (hasHeld_) {
            writeAll(original_, "{\"message\":" + jsonQuoted(held_) + "}\n");
            hasHeld_ = false;
        }
    }
    void take(std::string_view bytes) {
        partial_.append(bytes);
        for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            emitHeld();
            held_ = partial_.substr(0, nl);
            hasHeld_ = true;
            partial_.erase(0, nl + 1);
        }
    }
    // Reads until the write end is closed or finish() wakes it; a child process that still
    // holds stderr cannot keep the run from ending.
    void pump() {
        char buf[4096];
        bool closing = false;
        for (;;) {
            pollfd fds[2] = {{read_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int ready = ::poll(fds, closing ? 1 : 2, closing ? 0 : -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            if (!closing && (fds[1].revents & POLLIN)) {
                closing = true;
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(read_, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                take(std::string_view(buf, static_cast<size_t>(n)));
            }
        }
        ::close(read_);
    }

    int original_ = -1;
    int read_ = -1;
    int wake_[2] = {-1, -1};
    std::thread reader_;
    std::string partial_;
    std::string held_;
    bool hasHeld_ = false;
};

bool jsonRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            return false;
        }
        if (a == "--json") {
            return true;
        }
    }
    return false;
}

// Named and described now, built when the parser reaches its name: CLI11 calls a subcommand's
// pre-parse callback before it reads the subcommand's words, so the options, positionals and
// nested subcommands the setup adds take part in that parse (and in its --help).
void addLazySubcommand(CLI::App& app, const CommandRegistration& r, int* exitCode) {
    CLI::App* cmd = app.add_subcommand(r.name, r.description);
    const SubcommandSetup* setup = &r.setup; // the registrations live as long as the process
    cmd->preparse_callback([cmd, setup, exitCode](std::size_t) {
        // The setup may install a pre-parse callback of its own, replacing this one: touch
        // nothing captured after it runs.
        (*setup)(cmd, exitCode);
    });
}

int run(int argc, char** argv) {
    CLI::App app{"orvix-cli: touch-controller bridge tool for scripts and production lines"};
    app.name("orvix-cli");
    app.require_subcommand(1);
    app.set_version_flag("--version", "orvix-cli " ORVIX_VERSION);
    app.footer(kExitCodeTable);
    int exitCode = kExitOk;
    for (const CommandRegistration& r : commandRegistrations()) {
        if (!r.name.empty()) {
            addLazySubcommand(app, r, &exitCode);
        } else {
            r.appSetup(app, &exitCode);
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests are the only parse "errors" that succeed.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(e);
        }
        // One line, so a script (and the JSON form) gets the value and the reason together.
        // A missing subcommand is found before words nobody took, so name those too.
        std::string extras;
        for (const std::string& word : app.remaining(true)) {
            if (std::string_view(e.what()).find(word) == std::string_view::npos) {
                extras += (extras.empty() ? "; not understood: " : " ") + word;
            }
        }
        std::fprintf(stderr, "error: %s%s (see --help)\n", e.what(), extras.c_str());
        return kExitUsage;
    }
    if (usageErrorReported()) {
        return kExitUsage;
    }
    if (exitCode == kExitOk && operationFailedReported()) {
        return kExitFailed;
    }
    return exitCode == kExitOk || exitCode == kExitUsage ? exitCode : kExitFailed;
}

} // namespace
} // namespace orvix::cli

int main(int argc, char** argv) {
    using namespace orvix::cli;
    JsonStderr json;
    const bool wantJson = jsonRequested(argc, argv) && json.start();
    int exitCode = kExitFailed;
    try {
        exitCode = run(argc, argv);
    } catch (const std::exception& e) {
        // A command that throws has not finished its work: say why and fail the run.
        std::fprintf(stderr, "internal error: %s\n", e.what());
        exitCode = kExitFailed;
    } catch (...) {
        std::fprintf(stderr, "internal error: unknown exception\n");
        exitCode = kExitFailed;
    }
    std::fflush(stdout);
    if (wantJson) {
        json.finish(exitCode);
    }
    return exitCode;
}
