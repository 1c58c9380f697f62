#pragma once
// Runs a firmware project's build scripts one after another with /bin/sh in the project folder,
// as processes with argument lists (never a shell command line), and collects what they print.
// Each script runs in a process group of its own: when it ends, or is ended, whatever it left
// running in the background ends with it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvix {

class ScriptRunner {
public:
    using Output = std::function<void(const std::string&)>;

    // At most this much output is read in one poll, so a script that prints without pause
    // cannot hold the caller in its read.
    static constexpr std::size_t kReadPerPoll = 64 * 1024;
    // At most this much output is taken in a second; a script that prints more waits on its
    // full pipe meanwhile. The window shows what is passed on: an endless flood would keep it
    // too busy to take the Stop that ends it.
    static constexpr std::size_t kReadPerSecond = 256 * 1024;
    // Output is passed on in whole lines; a line longer than this (or text without line ends) is
    // passed on in pieces of about this size, so what is held back stays small.
    static constexpr std::size_t kHeldBackLimit = 4096;
    // How long a script may take to end after SIGTERM before its process group is killed.
    static constexpr std::chrono::milliseconds kTermGrace{1000};

    ScriptRunner() = default;
    ~ScriptRunner(); // a script still running is terminated and reaped
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Starts the first script; false when it cannot be started.
    bool start(const std::filesystem::path& folder, std::vector<std::string> scripts,
               Output output);
    // Passes on new output and starts the next script when one has ended; true once the last
    // one has ended (or one could not be started). Never blocks; a stop request ends its read.
    bool poll(std::stop_token stop = {});
    // Polls as output comes and scripts end, for at most `limit` or until stop is requested;
    // true once the last script has ended.
    bool waitFor(std::stop_token stop, std::chrono::milliseconds limit);
    // Ends the running script and starts no further one: SIGTERM to its process group, at most
    // kTermGrace for the script to end, then SIGKILL to whatever of the group is left.
    void terminate();
    bool finished() const { return pid_ < 0 && next_ >= scripts_.size(); }

private:
    bool spawnNext();
    // `scriptEnded`: the writers are gone, so what is left in the pipe (at most its capacity) is
    // read whatever the second's share.
    void drain(const std::stop_token& stop, bool scriptEnded = false);
    // What may still be read in the current second; 0 until it ends once the second's share
    // is taken.
    std::size_t readAllowance();
    // Kills what is left of the ended script's group and reaps the script.
    void reap();
    void closeChildFd();

    std::filesystem::path folder_;
    std::vector<std::string> scripts_;
    size_t next_ = 0;
    pid_t pid_ = -1;
    int pidFd_ = -1; // the running script's process descriptor, when the kernel has them
    int readFd_ = -1;
    int writeFd_ = -1;
    Output output_;
    std::string partial_;
    std::chrono::steady_clock::time_point readSecond_{};
    std::size_t readInSecond_ = 0;
};

} // namespace orvix
