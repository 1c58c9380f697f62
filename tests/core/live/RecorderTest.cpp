/*
 * Runs Recorder against real files in a temporary folder. A recording is started with a folder and
 * a time, takes one reply per append, and ends with stop, which returns the path. The tests cover
 * two promises: a start never reuses the file of an earlier recording, and a failed write ends the
 * recording with one message and leaves whole lines behind.
 */
#include "core/live/Recorder.h"

#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvix {
namespace {

namespace fs = std::filesystem;

// Binary mode, so the TAB and LF after each reply are compared byte for byte.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. The folder is
        // emptied first in case an earlier process with the same id left files there.
        dir = fs::temp_directory_path() / ("orvix-recorder-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    // A fixed time, so each start in a test asks for the same file name.
    const std::time_t when = 1700000000;
};

// Recordings started within one second never share a file, whichever recorder starts them.
TEST_F(RecorderTest, SameSecondNeverTruncatesAnEarlierRecording) {
    Recorder first;
    Recorder second;
    Recorder third;
    ASSERT_TRUE(first.start(dir, when, nullptr));
    ASSERT_TRUE(first.append("$01#OK"));
    // The first recording is still open here, so the name must be refused while in use as well as
    // after stop.
    ASSERT_TRUE(second.start(dir, when, nullptr));
    ASSERT_TRUE(second.append("$02#OK"));
    const fs::path name = Recorder::fileFor(dir, when);
    EXPECT_EQ(first.path(), name.string());
    EXPECT_EQ(fs::path(second.path()).filename(),
              name.stem().string() + "-2" + name.extension().string());
    EXPECT_EQ(first.stop(), name.string());
    EXPECT_EQ(readFile(name), "$01#OK\t\n");

    // The same recorder again within the second: a third name, the first two untouched.
    ASSERT_TRUE(first.start(dir, when, nullptr));
    EXPECT_EQ(first.path(), Recorder::candidate(name, 3).string());
    ASSERT_TRUE(third.start(dir, when, nullptr));
    EXPECT_EQ(third.path(), Recorder::candidate(name, 4).string());
    second.stop();
    EXPECT_EQ(readFile(name), "$01#OK\t\n");
    EXPECT_EQ(readFile(Recorder::candidate(name, 2)), "$02#OK\t\n");
}

TEST_F(RecorderTest, FailedAppendStopsWithAMessageAndKeepsWholeLines) {
    Recorder r;
    std::vector<std::string> messages;
    r.setFailureHandler([&](const std::string& m) { messages.push_back(m); });
    ASSERT_TRUE(r.start(dir, when, nullptr));
    const std::string line = "$0102030405060708#OK"; // 22 bytes with TAB LF
    int written = 0;
    {
        // The line has 20 characters, 22 bytes with its ending. Four lines take 88 bytes; the
        // fifth would reach 110, so part of it may be written before the limit stops it.
        test::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        // The bound of 10 ends the loop if the limit has no effect.
        while (written < 10 && r.append(line)) {
            ++written;
        }
        EXPECT_FALSE(r.append(line)) << "nothing records any more";
    }
    EXPECT_EQ(written, 4) << "four lines fit in 100 bytes, the fifth does not";
    EXPECT_FALSE(r.recording());
    // One message, although append was called again after the failure.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              std::string(kRecordFailedPrefix) + r.path() + " (" + std::strerror(EFBIG) + ")");
    std::string expected;
    for (int i = 0; i < written; ++i) {
        expected += line + "\t\n";
    }
    EXPECT_EQ(readFile(r.path()), expected) << "the broken fifth line is cut away";
    EXPECT_EQ(r.stop(), "") << "already stopped";
}

} // namespace
} // namespace orvix
