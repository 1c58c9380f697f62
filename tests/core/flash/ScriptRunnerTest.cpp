#include "core/flash/ScriptRunner.h"
#include "core/flash/FlashTestFiles.h"
#include "core/flash/FlashWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace orvix {
namespace {

using test::eventually;
using test::FlashTempDir;
using namespace std::chrono_literals;

// Running and not a zombie.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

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
        ASSERT_TRUE(alive(child));
        auto ended = std::async(std::launch::async, [&runner] { runner.terminate(); });
        // Far below the child's own 300 s, far above the two seconds of grace.
        ASSERT_EQ(ended.wait_for(60s), std::future_status::ready);
        EXPECT_TRUE(runner.finished());
        EXPECT_TRUE(eventually([&] { return !alive(child); }));
    }
}

} // namespace
} // namespace orvix
