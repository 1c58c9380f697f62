// orvix-cli monitor on a real terminal: tmux runs it in a detached pane of a fixed size and the
// test reads the screen back (capture-pane). The table must stay inside the pane, keep its header
// on top, show live values, and leave the cursor visible when it ends.
#include "support/CliProcess.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvix {
namespace {

namespace fs = std::filesystem;

// One tmux server of the test's own (its own socket, no user configuration), ended with it.
class Tmux {
public:
    // A socket of its own each time: a server being killed may still hold the last one.
    explicit Tmux(const fs::path& dir)
        : socket_((dir / ("tmux" + std::to_string(next()++) + ".sock")).string()) {}
    ~Tmux() { run({"kill-server"}); }

    // Runs `tmux -S socket args...`; the exit code, stdout in *out.
    int run(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> all = {"tmux", "-S", socket_, "-f", "/dev/null"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = ::posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
        if (spawned != 0) {
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (out) {
            *out = text;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The pane's lines, wrapped lines joined, so a line wider than the pane shows as one.
    std::vector<std::string> screen() const {
        std::string text;
        run({"capture-pane", "-p", "-J", "-t", "m"}, &text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        return lines;
    }

    std::string format(const std::string& f) const {
        std::string text;
        run({"display-message", "-p", "-t", "m", f}, &text);
        return text.substr(0, text.find('\n'));
    }

private:
    static int& next() {
        static int n = 0;
        return n;
    }
    std::string socket_;
};

bool waitFor(const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) {
        all += l + "\n";
    }
    return all;
}

// The cell of channel `ch` ("BB WORD": byte and word) on the screen, or "" when it is not
// shown. Cells start where the column titles ("Ch  Byte   Int") start.
std::string channelCell(const std::vector<std::string>& lines, int ch) {
    if (lines.size() < 3) {
        return "";
    }
    const std::string title = "Ch  Byte   Int";
    const std::regex cell(R"(^(\d\d)  ([0-9A-F]{1,2}) +(-?\d+)$)");
    for (size_t at = lines[1].find(title); at != std::string::npos;
         at = lines[1].find(title, at + 1)) {
        for (size_t i = 2; i < lines.size(); ++i) {
            if (lines[i].size() < at) {
                continue;
            }
            const std::string text = lines[i].substr(at, title.size());
            std::smatch m;
            if (std::regex_match(text, m, cell) && std::stoi(m[1].str()) == ch) {
                return m[2].str() + " " + m[3].str();
            }
        }
    }
    return "";
}

class MonitorTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::cliBinary())) << "orvix-cli not built";
        ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
            << "tmux is missing: install it (tools/setup.sh lists it)";
    }

    // Starts the monitor in a detached pane of `columns` x `rows`. bash runs it and stays, so the
    // pane (its screen and cursor) outlives the monitor; it prints the monitor's exit status. The
    // monitor's path and arguments reach bash as its positional parameters, never as code.
    void start(Tmux& tmux, int columns, int rows, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"new-session",
                                         "-d",
                                         "-s",
                                         "m",
                                         "-x",
                                         std::to_string(columns),
                                         "-y",
                                         std::to_string(rows),
                                         "-e",
                                         "ORVIX_HOME=" + home.path().string(),
                                         "--",
                                         "bash",
                                         "-c",
                                         "\"$0\" \"$@\"; echo \"exit status $?\"; exec sleep 120",
                                         test::cliBinary().string(),
                                         "monitor",
                                         "--sim",
                                         "--no-wire-delay",
                                         "--seconds",
                                         "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(tmux.run(args), 0) << "tmux could not start the monitor";
    }

    test::TempHome home;
};

TEST_F(MonitorTerminal, TableFitsThePaneAndShowsLiveValues) {
    const struct {
        int columns, rows;
        bool allChannels; // every channel fits, one group or side by side
    } sizes[] = {{100, 40, true}, {120, 20, true}, {40, 12, false}, {24, 8, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        Tmux tmux(home.path());
        start(tmux, size.columns, size.rows);
        std::vector<std::string> lines;
        // A decoded block and a measured rate: connected, and more than zero polls a second (the
        // narrowest pane cuts the header after the number).
        const std::regex live(R"(^link: connected  [1-9])");
        ASSERT_TRUE(waitFor([&] {
            lines = tmux.screen();
            return !lines.empty() && std::regex_search(lines[0], live);
        })) << joined(lines);

        EXPECT_LE(static_cast<int>(lines.size()), size.rows) << joined(lines);
        for (const std::string& line : lines) {
            EXPECT_LE(static_cast<int>(line.size()), size.columns) << line;
        }
        EXPECT_EQ(lines[1].rfind("Ch  Byte   Int", 0), 0u) << joined(lines);
        EXPECT_NE(channelCell(lines, 0), "") << joined(lines);
        const bool all = channelCell(lines, 31) != "";
        EXPECT_EQ(all, size.allChannels) << joined(lines);
        if (!all) {
            EXPECT_NE(lines.back().find("more channels"), std::string::npos) << joined(lines);
        }
    }
}

TEST_F(MonitorTerminal, ValuesFollowTheTargetAndTheCursorComesBack) {
    Tmux tmux(home.path());
    start(tmux, 100, 40, {"--view", "integer"});
    // The virtual bridge's channels move from poll to poll: some cell shows another value later.
    std::vector<std::string> first;
    ASSERT_TRUE(waitFor([&] {
        first = tmux.screen();
        return first.size() > 2 && first[0].find("link: connected") != std::string::npos;
    })) << joined(first);
    std::vector<std::string> later;
    EXPECT_TRUE(waitFor([&] {
        later = tmux.screen();
        for (int ch = 0; ch < 32; ++ch) {
            if (channelCell(later, ch) != channelCell(first, ch)) {
                return true;
            }
        }
        return false;
    })) << joined(first)
        << "--\n"
        << joined(later);
    EXPECT_NE(first[0].find("integer view"), std::string::npos) << first[0];
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "0"); // hidden while the table is drawn

    // Ctrl-C ends the run as it always did: the summary line, exit status 0, and the cursor
    // shown again.
    tmux.run({"send-keys", "-t", "m", "C-c"});
    std::vector<std::string> after;
    EXPECT_TRUE(waitFor([&] {
        after = tmux.screen();
        return !after.empty() && after.back().rfind("exit status", 0) == 0;
    })) << joined(after);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.back(), "exit status 0");
    EXPECT_EQ(after[after.size() - 2].rfind("polls: ", 0), 0u) << joined(after);
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
}

} // namespace
} // namespace orvix
