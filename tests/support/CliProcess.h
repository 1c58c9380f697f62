#pragma once
// Runs the built orvix-cli with its own settings home and collects what it printed.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace orvix::test {

struct CliRun {
    int exitCode = -1;
    std::string out;
};

inline std::filesystem::path cliBinary() {
    return std::filesystem::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
}

// stdout only; stderr goes to `errFile`, or is dropped when none is given.
inline CliRun runCli(const std::filesystem::path& home, const std::string& args,
                     const std::filesystem::path& errFile = {}) {
    const std::string err = errFile.empty() ? "/dev/null" : errFile.string();
    const std::string cmd = "ORVIX_HOME='" + home.string() + "' '" + cliBinary().string() + "' " +
                            args + " 2>'" + err + "'";
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        return r;
    }
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) {
        r.out += buf.data();
    }
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace orvix::test
