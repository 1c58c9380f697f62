// The orvix program's command line, run as a program: --help and --version without any display,
// and --port PATH --device TYPE --connect on a real pseudo-terminal of the virtual bridge.
#include "sim/VirtualBridge.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvix {
namespace {

namespace fs = std::filesystem;

// A running orvix whose standard output the test reads; ended when the test is done with it.
class Program {
public:
    Program(std::vector<std::string> args, std::vector<std::string> env) {
        // The program is built beside this test: build/tests/orvix_gui_tests, build/src/gui/orvix.
        const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                "src" / "gui" / "orvix";
        if (!fs::exists(binary)) {
            error_ = binary.string() + " is not built";
            return;
        }
        args.insert(args.begin(), binary.string());
        std::vector<char*> argv, envp;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (rc != 0) {
            error_ = std::strerror(rc);
            pid_ = -1;
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    const std::string& error() const { return error_; }

    // Reads standard output until `done` holds for what arrived or the output ends; false when
    // the deadline passes first.
    template <class Done>
    bool readUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done(text_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) {
                return done(text_);
            }
            text_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Waits for the program to end by itself; its exit code, or -1.
    int exitCode() {
        readUntil([](const std::string&) { return false; });
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
    std::string error_;
};

TEST(StartupOptions, HelpAndVersionNeedNoDisplay) {
    test::TempHome home;
    // No DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM: nothing a window could be shown on.
    const std::vector<std::string> bare = {
        "HOME=" + home.path().string(), "ORVIX_HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
    struct Case {
        const char* option;
        const char* expected;
    } cases[] = {
        {"--help", "--port <PATH>"}, {"--version", "Orvix 1.9b\n"}, {"-v", "Orvix 1.9b\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Program orvix({c.option}, bare);
        ASSERT_TRUE(orvix.error().empty()) << orvix.error();
        EXPECT_EQ(orvix.exitCode(), 0) << orvix.text();
        EXPECT_NE(orvix.text().find(c.expected), std::string::npos) << orvix.text();
    }
}

TEST(StartupOptions, PortDeviceConnectStartsPollingOnARealPort) {
    sim::Options o;
    o.device = "KV2";
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    test::TempHome home;
    Program orvix({"--port", bridge.ttyPath(), "--device", "KV2", "--connect", "--print-status"},
                  {"HOME=" + home.path().string(), "ORVIX_HOME=" + home.path().string(),
                   "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(orvix.error().empty()) << orvix.error();
    // A status line that counts polls in the last second shows the link connected and polling.
    const std::regex polling(R"(TXCount : [1-9][0-9]*/s)");
    EXPECT_TRUE(orvix.readUntil([&](const std::string& out) {
        return std::regex_search(out, polling);
    })) << orvix.text();
    EXPECT_GT(bridge.commandsServed(), 0u);
    const auto log = bridge.commandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("$ZQ50,", 0), 0u) << log.back();
}

} // namespace
} // namespace orvix
