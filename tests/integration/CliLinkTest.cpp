// orvix-cli send and monitor end to end: the real binaries, the bridge in its own process where
// one invocation has to find what the previous one left.
#include "core/util/JsonText.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the simulator
// inherits the test's environment.
extern char** environ;

namespace orvix {
namespace {

namespace fs = std::filesystem;

// An exit code of -1 means that the command could not be started or did not exit normally.
struct CliRun {
    int exitCode = -1;
    std::string out;
};

class CliLink : public ::testing::Test {
protected:
    void SetUp() override {
        cli = fs::path(ORVIX_BINARY_DIR) / "src" / "cli" / "orvix-cli";
        sim = fs::path(ORVIX_BINARY_DIR) / "src" / "sim" / "orvix-sim";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its programs.
        if (!fs::exists(cli) || !fs::exists(sim)) {
            GTEST_FAIL() << "orvix-cli or orvix-sim not built: build both targets";
        }
    }
    void TearDown() override {
        // simPid stays -1 unless startSim() ran. The guard matters: kill() with -1 would signal
        // every process the user may signal. Waiting afterwards reaps the child.
        if (simPid > 0) {
            ::kill(simPid, SIGTERM);
            int status = 0;
            ::waitpid(simPid, &status, 0);
        }
    }
    // orvix-sim in its own process, reachable at a fixed link path.
    std::string startSim() {
        const std::string link = (home.path() / "bridge").string();
        std::vector<std::string> args = {sim.string(), "--device", "KV2",
                                         "--link",     link,       "--no-wire-delay"};
        // argv holds pointers into the strings of args, so args must be complete before this loop
        // and stay unchanged until the spawn. The list ends with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(::posix_spawn(&simPid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The spawn returns before the simulator is ready; the link appearing is the sign that a
        // port can be opened.
        EXPECT_TRUE(test::waitUntil([&] { return fs::exists(link); }));
        return link;
    }
    // Runs the command line with its own settings home; stdout only, stderr dropped.
    CliRun run(const std::string& args, const std::string& input = {}) {
        // args goes to the shell as it stands, so callers must quote anything with a "$" and may
        // add a redirection.
        std::string cmd = "ORVIX_HOME='" + home.path().string() + "' '" + cli.string() + "' " +
                          args + " 2>/dev/null";
        if (!input.empty()) {
            cmd = "printf '" + input + "' | " + cmd; // input: printf escapes, no quotes or %
        }
        CliRun r;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) {
            return r;
        }
        std::array<char, 512> buf{};
        // fgets returns at most 511 characters, so a longer line arrives in pieces that the append
        // joins again.
        while (std::fgets(buf.data(), buf.size(), p)) {
            r.out += buf.data();
        }
        // In a pipeline the shell reports the status of the last command, which is the command
        // line tool and not printf.
        const int status = ::pclose(p);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    // Blank lines are kept as empty entries, which the test for a missing reply needs; a final
    // newline adds no extra entry.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    }

    test::TempHome home;
    fs::path cli;
    fs::path sim;
    pid_t simPid = -1;
};

// The single quotes belong to the value: without them the shell would expand $set_status and treat
// # as it sees fit.
constexpr const char* kSupplyOn = "'$set_status,0007#OK'";
constexpr const char* kPoll = "'$ZQ50,08c8,0080,0081,0082,0083#OK'";

// A data reply is 68 characters long: "$", 64 characters of data and "#OK". Only the length and
// both ends are checked, not the digits.
bool isDataReply(const std::string& r) {
    return r.size() == 1 + 64 + 3 && r.front() == '$' && r.substr(r.size() - 3) == "#OK";
}

// Like the command console, send leaves the supply as the commands set it: a read after a
// separate supply-on is answered with data.
TEST_F(CliLink, SendSendsOnlyTheGivenCommandsAcrossInvocations) {
    // Two separate runs follow, so the supply state has to live in the simulator's process for the
    // read to be answered with data.
    const std::string port = startSim();
    const std::string where = "--port '" + port + "' --device KV2 ";
    const CliRun on = run("send " + where + kSupplyOn);
    ASSERT_EQ(on.exitCode, 0);
    EXPECT_EQ(on.out.substr(0, 3), "+$O");
    const CliRun read = run("send " + where + kPoll);
    EXPECT_EQ(read.exitCode, 0) << read.out;
    const auto got = lines(read.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(isDataReply(got[0])) << got[0];
}

TEST_F(CliLink, SendTakesSeveralCommandsAndStandardInput) {
    const CliRun many = run(std::string("send --sim --no-wire-delay ") + kSupplyOn + " " + kPoll);
    ASSERT_EQ(many.exitCode, 0);
    auto got = lines(many.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 3), "+$O");
    EXPECT_TRUE(isDataReply(got[1])) << got[1];

    // "-" reads commands from standard input. printf turns each \\n into a newline, giving a
    // command, a blank line and a command; two replies show that the blank line is skipped.
    const CliRun piped = run("send --sim --no-wire-delay -",
                             "$set_status,0007#OK\\n\\n$ZQ50,08c8,0080,0081,0082,0083#OK\\n");
    ASSERT_EQ(piped.exitCode, 0);
    got = lines(piped.out);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(isDataReply(got[1])) << got[1];

    // A command without a reply keeps its line (empty) and fails the run.
    const CliRun silent = run(std::string("send --sim --no-wire-delay --timeout 200 "
                                          "--sim-fault mute=SD ") +
                              kSupplyOn + " '$SD,0092#OK' " + kPoll);
    EXPECT_EQ(silent.exitCode, 1);
    got = lines(silent.out);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "");
    EXPECT_TRUE(isDataReply(got[2])) << got[2];
}

TEST_F(CliLink, MonitorJsonLinesParse) {
    const fs::path out = home.path() / "lines.json";
    // The redirection inside the arguments sends the output to the file, so r.out stays empty and
    // the file is what gets checked.
    const CliRun r =
        run("monitor --sim --no-wire-delay --format json --count 3 > '" + out.string() + "'");
    ASSERT_EQ(r.exitCode, 0);
    // The script stands in single quotes and so must contain none. It parses each line by itself,
    // wants 32 bars and a reply starting with "$", and exits with 0 only for exactly three lines.
    const std::string check =
        "python3 -c 'import json,sys\nn=0\nfor l in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o=json.loads(l); assert len(o[\"bars\"])==32 and o[\"reply\"][0]==\"$\"; n+=1\n"
        "sys.exit(0 if n==3 else 1)' '" +
        out.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

} // namespace

TEST(JsonText, QuotesEveryByteSafely) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"$0A1B#OK", "\"$0A1B#OK\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {std::string("a\nb\rc\td\x01", 8), "\"a\\nb\\rc\\td\\u0001\""},
        {"\x7f\xe9\xff", "\"\\u007f\\u00e9\\u00ff\""},
        {"device 연결 성공", "\"device 연결 성공\""},                        // UTF-8 stays as it is
        {"\xc0\xaf\xed\xa0\x80", "\"\\u00c0\\u00af\\u00ed\\u00a0\\u0080\""}, // overlong, surrogate
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonQuoted(c.in), c.out) << c.in;
    }
}

} // namespace orvix
