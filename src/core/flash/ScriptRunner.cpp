#include "core/flash/ScriptRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kShell = "/bin/sh";
// Without process file descriptors an exit is only seen by looking: this often.
constexpr std::chrono::milliseconds kExitLook{10};

// Whether the child `pid` has ended, without reaping it: while it is not reaped its process id,
// and with it the process group id, cannot be reused.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

// Waits until the child `pid` has ended, at most `limit`, without reaping it.
bool awaitExit(pid_t pid, int pidFd, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    bool done = hasEnded(pid);
    while (!done) {
        const int left = msLeft(deadline);
        if (left == 0) {
            break;
        }
        if (pidFd >= 0) {
            pollfd p{pidFd, POLLIN, 0};
            if (::poll(&p, 1, left) < 0 && errno != EINTR) {
                break;
            }
        } else {
            std::this_thread::sleep_for(std::min(kExitLook, std::chrono::milliseconds(left)));
        }
        done = hasEnded(pid);
    }
    return done;
}

} // namespace

ScriptRunner::~ScriptRunner() {
    terminate();
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
    if (writeFd_ >= 0) {
        ::close(writeFd_);
    }
}

bool ScriptRunner::start(const std::filesystem::path& folder, std::vector<std::string> scripts,
                         Output output) {
    folder_ = folder;
    scripts_ = std::move(scripts);
    next_ = 0;
    output_ = std::move(output);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        next_ = scripts_.size();
        return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    ::fcntl(readFd_, F_SETFL, ::fcntl(readFd_, F_GETFL) | O_NONBLOCK);
    return spawnNext();
}

bool ScriptRunner::spawnNext() {
    if (next_ >= scripts_.size()) {
        return false;
    }
    const std::string script = scripts_[next_++];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    posix_spawn_file_actions_adddup2(&actions, writeFd_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeFd_, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string arg0 = "sh";
    std::string arg1 = script;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // Its own process group, so that ending it also ends the tools the script started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, kShell, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        next_ = scripts_.size();
        return false;
    }
    pid_ = pid;
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

void ScriptRunner::drain(const std::stop_token& stop, bool scriptEnded) {
    if (readFd_ < 0) {
        return;
    }
    char buf[4096];
    std::size_t taken = 0;
    const std::size_t allowed =
        scriptEnded ? kReadPerPoll : std::min(kReadPerPoll, readAllowance());
    while (taken < allowed && !stop.stop_requested()) {
        const ssize_t n = ::read(readFd_, buf, std::min(sizeof buf, allowed - taken));
        if (n <= 0) {
            break;
        }
        partial_.append(buf, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
    }
    readInSecond_ += taken;
    if (!output_) {
        partial_.clear();
        return;
    }
    // Whole lines where there are line ends, so that a line is not shown in pieces; text that
    // goes on without one is passed on once it reaches the limit.
    const size_t end = partial_.rfind('\n');
    if (end != std::string::npos) {
        output_(partial_.substr(0, end + 1));
        partial_.erase(0, end + 1);
    }
    if (partial_.size() >= kHeldBackLimit) {
        output_(partial_);
        partial_.clear();
    }
}

std::size_t ScriptRunner::readAllowance() {
    const auto now = Clock::now();
    if (now - readSecond_ >= std::chrono::seconds(1)) {
        readSecond_ = now;
        readInSecond_ = 0;
    }
    return readInSecond_ < kReadPerSecond ? kReadPerSecond - readInSecond_ : 0;
}

void ScriptRunner::closeChildFd() {
    if (pidFd_ >= 0) {
        ::close(pidFd_);
        pidFd_ = -1;
    }
}

void ScriptRunner::reap() {
    // The script is over, not reaped yet, so its group id still names its group: what it left
    // running in the background ends with it.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    closeChildFd();
    pid_ = -1;
}

bool ScriptRunner::poll(std::stop_token stop) {
    drain(stop);
    while (pid_ > 0 && hasEnded(pid_)) {
        reap();
        drain(stop, true);
        if (!spawnNext()) {
            break;
        }
    }
    if (pid_ > 0) {
        return false;
    }
    if (!partial_.empty() && output_) {
        output_(partial_ + "\n");
        partial_.clear();
    }
    return finished();
}

bool ScriptRunner::waitFor(std::stop_token stop, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // A stop request wakes the wait below through this descriptor.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::stop_callback onStop(stop, [wake] {
        const uint64_t one = 1;
        if (wake >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
        }
    });
    bool done = poll(stop);
    while (!done && !stop.stop_requested()) {
        int left = msLeft(deadline);
        if (left == 0) {
            break;
        }
        if (pidFd_ < 0 || wake < 0) {
            left = std::min(left, static_cast<int>(kExitLook.count()));
        }
        // The second's share taken: no output until the second is over.
        const bool reading = readAllowance() > 0;
        if (!reading) {
            left = std::min(left, std::max(1, msLeft(readSecond_ + std::chrono::seconds(1))));
        }
        pollfd fds[3] = {
            {reading ? readFd_ : -1, POLLIN, 0}, {pidFd_, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 3, left) < 0 && errno != EINTR) {
            break;
        }
        done = poll(stop);
    }
    if (wake >= 0) {
        ::close(wake);
    }
    return done;
}

void ScriptRunner::terminate() {
    next_ = scripts_.size();
    if (pid_ <= 0) {
        return;
    }
    // The whole group: the script and whatever it started. It gets a bounded time to end; what
    // is left of the group after that is killed, so ending a build never waits on the build.
    ::kill(-pid_, SIGTERM);
    awaitExit(pid_, pidFd_, kTermGrace);
    reap();
}

} // namespace orvix
