#include "core/flash/ScriptRunner.h"
#include "core/flash/FlashTestFiles.h"
#include "core/flash/FlashWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace orvix {
namespace {

using test::eventually;
using test::FlashTempDir;
using test::processAlive;
using namespace std::chrono_literals;

// Stopping a build ends the script and what it started, also when they ignore SIGTERM, and
// never waits for the build itself to finish.
TEST(ScriptRunner, TerminateEndsTheWholeGroupInBoundedTime) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"ends on SIGTERM", "sleep 300 &\necho $! > child.pid\nwait\n"},
        {"ignores SIGTERM", "trap '' TERM\nsleep 300 &\necho $! > child.pid\nwait\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashTempDir dir;
        dir.write("build.sh", c.script);
        ScriptRunner runner;
        ASSERT_TRUE(runner.start(dir.path(), {"build.sh"}, {}));
        pid_t child = 0;
        ASSERT_TRUE(eventually([&] {
            std::ifstream in(dir.path() / "child.pid");
            return static_cast<bool>(in >> child) && child > 0;
        }));
        ASSERT_TRUE(processAlive(child));
        auto ended = std::async(std::launch::async, [&runner] { runner.terminate(); });
        // Far below the child's own 300 s, far above the second of grace.
        ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
        EXPECT_TRUE(runner.finished());
        EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
    }
}

// A script that prints without pause, or without line ends, never holds a poll: each reads a
// bounded amount, what is held back of an unended line stays small, and the script's background
// process ends with it.
TEST(ScriptRunner, PollIsBoundedWhateverTheScriptPrints) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"lines without pause", "sleep 300 &\necho $! > child.pid\nyes\n"},
        {"no line ends", "sleep 300 &\necho $! > child.pid\nyes | tr -d '\\n'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashTempDir dir;
        dir.write("build.sh", c.script);
        auto runner = std::make_shared<ScriptRunner>();
        auto seen = std::make_shared<std::atomic<size_t>>(0);
        auto largest = std::make_shared<std::atomic<size_t>>(0);
        ASSERT_TRUE(runner->start(dir.path(), {"build.sh"}, [seen, largest](const std::string& t) {
            *seen += t.size();
            *largest = std::max(largest->load(), t.size());
        }));
        pid_t child = 0;
        ASSERT_TRUE(eventually([&] {
            std::ifstream in(dir.path() / "child.pid");
            return static_cast<bool>(in >> child) && child > 0;
        }));
        for (int k = 0; k < 20; ++k) {
            test::mustReturnWithin(
                "poll", [runner] { runner->poll(); }, 60s);
        }
        EXPECT_TRUE(eventually([&] {
            runner->poll();
            return seen->load() > 0;
        }));
        EXPECT_LE(largest->load(), ScriptRunner::kReadPerPoll + ScriptRunner::kHeldBackLimit);

        std::stop_source stop;
        stop.request_stop();
        test::mustReturnWithin(
            "a stopped wait",
            [runner, &stop] {
                runner->waitFor(stop.get_token(), std::chrono::milliseconds(300000));
            },
            60s);
        test::mustReturnWithin(
            "terminate", [runner] { runner->terminate(); }, 60s);
        EXPECT_TRUE(runner->finished());
        EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
    }
}

// A script that ends normally takes what it left in the background with it.
TEST(ScriptRunner, BackgroundProcessesEndWithTheirScript) {
    FlashTempDir dir;
    dir.write("comp.sh", "sleep 300 &\necho $! > child.pid\necho compiled\n");
    dir.write("link.sh", "echo linked\n");
    ScriptRunner runner;
    std::string output;
    ASSERT_TRUE(runner.start(dir.path(), {"comp.sh", "link.sh"},
                             [&output](const std::string& t) { output += t; }));
    std::stop_source never;
    ASSERT_TRUE(eventually([&] { return runner.waitFor(never.get_token(), 100ms); }));
    EXPECT_EQ(output, "compiled\nlinked\n");
    pid_t child = 0;
    std::ifstream(dir.path() / "child.pid") >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(eventually([&] { return !processAlive(child); }));
}

} // namespace
} // namespace orvix
