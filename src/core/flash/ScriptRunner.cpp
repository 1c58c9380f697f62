#include "core/flash/ScriptRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvix {

namespace {

constexpr const char* kShell = "/bin/sh";
// How long a build may take to end after SIGTERM before its process group is killed.
constexpr std::chrono::milliseconds kTermGrace{2000};
constexpr std::chrono::milliseconds kExitLook{10};

// Waits until the child `pid` has ended, at most `limit`, without reaping it: while it is not
// reaped its process id, and with it the process group id, cannot be reused.
bool awaitExit(pid_t pid, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    const auto ended = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    };
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        bool done = ended();
        while (!done) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd p{pidFd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) {
                break;
            }
            done = ended();
        }
        ::close(pidFd);
        return done;
    }
    // Kernels without process file descriptors: look again in short steps.
    while (!ended()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kExitLook);
    }
    return true;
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
    return true;
}

void ScriptRunner::drain() {
    if (readFd_ < 0) {
        return;
    }
    char buf[1024];
    while (true) {
        const ssize_t n = ::read(readFd_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        partial_.append(buf, static_cast<size_t>(n));
    }
    // Whole lines only, so that a line is never shown in pieces.
    const size_t end = partial_.rfind('\n');
    if (end != std::string::npos && output_) {
        output_(partial_.substr(0, end + 1));
        partial_.erase(0, end + 1);
    }
}

bool ScriptRunner::poll() {
    drain();
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0) {
            return false;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        pid_ = -1;
        drain();
        if (!spawnNext()) {
            break;
        }
    }
    if (!partial_.empty() && output_) {
        output_(partial_ + "\n");
        partial_.clear();
    }
    return finished();
}

void ScriptRunner::terminate() {
    next_ = scripts_.size();
    if (pid_ <= 0) {
        return;
    }
    // The whole group: the script and whatever it started. It gets a bounded time to end; what
    // is left of the group after that is killed, so ending a build never waits on the build.
    ::kill(-pid_, SIGTERM);
    awaitExit(pid_, kTermGrace);
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace orvix
