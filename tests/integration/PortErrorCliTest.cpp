// orvix-cli on a port it cannot open: a port of another owner and mode opened by a user outside
// the group, a port another process holds, a device that is gone. Each ends with exit 1 and
// says why and what to do under "Port open error!".
#include "core/link/PortList.h"
#include "sim/VirtualBridge.h"
#include "support/FileText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts orvix-cli against a tty it cannot open and compares its exit code and error text with the
// full advice expected for that cause. SetUp brings up a virtual bridge whose tty serves as the
// port; each test then makes a port unusable in its own way and calls send(). send() spawns the
// command with this process's environment, waits for it to end and only then reads the error file.
// One test also forks a process that keeps the tty, which TearDown ends.
extern char** environ;

namespace orvix {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 if the command could not be started or was ended by a signal; in the first
// case err holds the reason.
struct CliResult {
    int exitCode = -1;
    std::string err;
};

class PortErrorCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli = fs::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
        ASSERT_TRUE(fs::exists(cli)) << cli << " is not built";
        sim::Options o;
        o.wireDelay = false;
        bridge = std::make_unique<sim::VirtualBridge>(o);
        std::string error;
        ASSERT_TRUE(bridge->start(&error)) << error;
        tty = bridge->slavePath();
    }
    void TearDown() override {
        // The test for > 0 matters: kill with -1 would signal every process the user may signal,
        // and with 0 the test's own process group. The holder sleeps until it is killed, and
        // waitpid then reaps it. TearDown also runs after a failed assertion, so no holder is left
        // behind.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    }

    // orvix-cli send on `port`, prefixed by `wrapper` (e.g. to run it as another user).
    CliResult send(const std::string& port, std::vector<std::string> wrapper = {}) {
        // The wrapper's words come first, so its program becomes argv[0] and receives the
        // orvix-cli command line as its arguments.
        std::vector<std::string> args = std::move(wrapper);
        for (const std::string& a : {cli.string(), std::string("send"), std::string("--port"), port,
                                     std::string("$SLAG#")}) {
            args.push_back(a);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            // These pointers lead into the strings of args, which must not change or go away
            // before the spawn.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const fs::path errFile = home.path() / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Truncated at each start, so the text read later belongs to this run alone.
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0666);
        pid_t pid = -1;
        // The p variant searches PATH, which finds a wrapper given by its bare name. The error
        // number is the return value; errno is not used.
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CliResult r;
        if (rc != 0) {
            r.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
            return r;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = test::fileText(errFile);
        return r;
    }

    test::TempHome home;
    fs::path cli;
    std::unique_ptr<sim::VirtualBridge> bridge;
    std::string tty;
    pid_t holder = -1;
};

TEST_F(PortErrorCli, UserOutsideTheOwningGroupIsToldWhichGroupToJoin) {
    // Tests run as root, who may open anything: the opener runs as nobody, and the tty belongs
    // to root and dialout with mode 0660 as a USB adapter's node does.
    ASSERT_EQ(::geteuid(), 0u) << "needs root to hand the tty to another owner";
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr) << "no dialout group on this system";
    // With root as owner, dialout as group and mode 0660, a user who is neither gets no access at
    // all.
    ASSERT_EQ(::chown(tty.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(tty.c_str(), 0660), 0);
    // The home was made by root, while the command runs as nobody and needs access to it.
    fs::permissions(home.path(), fs::perms::all);

    // Changing the user alone would keep root's supplementary groups, and dialout among them would
    // let the open succeed.
    const CliResult r =
        send(tty, {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Port open error!\n" + tty + ": Permission denied\n" + tty +
                         " belongs to user root and group dialout with mode 0660.\n"
                         "User nobody is not in group dialout. Add yourself with:\n"
                         "    sudo usermod -aG dialout nobody\n"
                         "then log out and in again.\n"),
              std::string::npos)
        << r.err;
}

TEST_F(PortErrorCli, PortHeldByAnotherProcessNamesItsPidAndName) {
    // The child reports through this pipe once it has tried to take the tty. Without it, send()
    // could run before the port is held.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // A terminal program that keeps the port to itself, as picocom does.
        ::prctl(PR_SET_NAME, "bench-terminal");
        const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        // TIOCEXCL does not stop a privileged opener, and this test may run as root; the exclusive
        // lock is there for a program that asks for the lock too. The byte sent is 1 only if the
        // open and both steps worked.
        const bool held = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::flock(fd, LOCK_EX) == 0;
        const char c = held ? '1' : '0';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own write end, so if the child dies before it writes, read returns
    // 0 and the assertion fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, '1') << "the holder could not take the tty";

    const CliResult r = send(tty);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The system's reason after the colon is left open; only the port and the heading are fixed.
    EXPECT_NE(r.err.find("Port open error!\n" + tty + ": "), std::string::npos) << r.err;
    // The name in brackets is the one the child gave itself with prctl. Linux keeps 15 characters
    // of it, and bench-terminal has 14.
    EXPECT_NE(r.err.find(tty + " is in use by pid " + std::to_string(holder) +
                         " (bench-terminal). Close that program or end it, then connect again."),
              std::string::npos)
        << r.err;
}

TEST_F(PortErrorCli, DeviceThatIsGoneListsThePortsPresentNow) {
    const std::string gone = "/dev/ttyUSB-orvix-gone";
    const CliResult r = send(gone);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string expected = "Port open error!\n" + gone + ": No such file or directory\n" + gone +
                           " does not exist (unplugged, or another name since it was plugged in "
                           "again).\n";
    // The expected list is built from the ports of the machine running the test, so it covers a
    // machine with none as well as one with several.
    const std::vector<PortInfo> ports = listSerialPorts();
    if (ports.empty()) {
        expected += "No serial port is present now.\n";
    } else {
        expected += "Serial ports present now:\n";
        for (const PortInfo& p : ports) {
            expected += "    " + portLabel(p) + "\n";
        }
    }
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
}

} // namespace
} // namespace orvix
