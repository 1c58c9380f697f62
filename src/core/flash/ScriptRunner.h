#pragma once
// Runs a firmware project's build scripts one after another with /bin/sh in the project folder,
// as processes with argument lists (never a shell command line), and collects what they print.
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvix {

class ScriptRunner {
public:
    using Output = std::function<void(const std::string&)>;

    ScriptRunner() = default;
    ~ScriptRunner(); // a script still running is terminated and reaped
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Starts the first script; false when it cannot be started.
    bool start(const std::filesystem::path& folder, std::vector<std::string> scripts,
               Output output);
    // Passes on new output and starts the next script when one has ended; true once the last
    // one has ended (or one could not be started).
    bool poll();
    // Ends the running script and starts no further one: SIGTERM to its process group, at most
    // two seconds for the script to end, then SIGKILL to whatever of the group is left.
    void terminate();
    bool finished() const { return pid_ < 0 && next_ >= scripts_.size(); }

private:
    bool spawnNext();
    void drain();

    std::filesystem::path folder_;
    std::vector<std::string> scripts_;
    size_t next_ = 0;
    pid_t pid_ = -1;
    int readFd_ = -1;
    int writeFd_ = -1;
    Output output_;
    std::string partial_;
};

} // namespace orvix
