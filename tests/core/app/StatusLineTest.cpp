/*
 * Checks the text of the status line and its second counter, the capped debug list, and the
 * recorder that writes lines to a dated file. The code under test takes the time as an argument,
 * so the stamps and file names can be compared exactly. Those times are built with mktime from
 * local clock fields. The recorder is driven through start, append and stop, and its file is read
 * while the recording is still open.
 */
#include "core/app/StatusLine.h"
#include "core/app/DebugList.h"
#include "core/live/Recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvix {

// 75 seconds become 01:15. The time text ends in a space of its own, which is why two stand before
// the bracket.
TEST(StatusLine, ExactTextWithTimerAndPercentSignKept) {
    EXPECT_EQ(statusLineText("26/12/12 10:00:00 ", 75, 98, "saving : /data/100%/x.rec"),
              "( 26/12/12 10:00:00  ) ( Timer : 01:15 ),( TXCount : 98/s) (Message : "
              "saving : /data/100%/x.rec )");
}

TEST(StatusLine, TickCountsReadingSecondsAndSkipsFirstBlink) {
    TickState t;
    EXPECT_FALSE(t.advance(true)) << "first tick after start-up does not blink";
    for (int i = 0; i < 74; ++i) {
        EXPECT_TRUE(t.advance(true));
    }
    // The first tick returns false but still counts: 1 + 74 = 75. A single tick without reading
    // sets the count back to 0.
    EXPECT_EQ(t.seconds, 75u);
    t.advance(false);
    EXPECT_EQ(t.seconds, 0u);
}

TEST(DebugList, GatedStampedAndCapped) {
    DebugList list;
    EXPECT_EQ(list.AddDebugLine("TX-$x", false, 0), "");
    EXPECT_TRUE(list.rows().empty());
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mday = 1;
    tm.tm_hour = 9;
    tm.tm_min = 8;
    tm.tm_sec = 7;
    const std::time_t when = std::mktime(&tm);
    EXPECT_EQ(list.AddDebugLine("TX-$x", true, when), "TX-$x (090807)");
    // With 100 rows nothing is dropped and the insert makes 101; with 101 one is dropped first, so
    // the size settles at 101.
    for (int i = 0; i < 200; ++i) {
        list.AddDebugLine("line" + std::to_string(i), true, when);
    }
    const auto rows = list.rows();
    // Rows beyond 100 drop the oldest before each insert.
    EXPECT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.back(), "line199 (090807)");
}

TEST(Recorder, DatedFileLinesAndNoWriteAfterStop) {
    const auto dir = std::filesystem::temp_directory_path() / "orvix-recorder-test";
    std::filesystem::remove_all(dir);
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 14;
    tm.tm_min = 22;
    tm.tm_sec = 33;
    // -1 lets mktime work out summer time itself; a fixed 0 would shift the hour in zones that
    // already have it in mid-March.
    tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    Recorder rec;
    std::string error;
    ASSERT_TRUE(rec.start(dir, when, &error)) << error;
    EXPECT_EQ(rec.path(), (dir / "240315_" / "[240315_142233].rec").string());
    EXPECT_TRUE(rec.append("$0102#OK"));
    EXPECT_TRUE(rec.append("$0304#9A"));
    // Lines are in the file before the recording stops.
    std::ifstream early(rec.path(), std::ios::binary);
    std::stringstream ss;
    ss << early.rdbuf();
    EXPECT_EQ(ss.str(), "$0102#OK\t\n$0304#9A\t\n");
    EXPECT_EQ(rec.stop(), (dir / "240315_" / "[240315_142233].rec").string());
    EXPECT_FALSE(rec.append("$05#OK"));
    EXPECT_FALSE(rec.recording());
    std::filesystem::remove_all(dir);
}

TEST(Recorder, UncreatableFolderReportsError) {
    Recorder rec;
    std::string error;
    // /proc takes no new folders, even from root, so start has to fail here.
    EXPECT_FALSE(rec.start("/proc/orvix-not-here", std::time(nullptr), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rec.recording());
}

} // namespace orvix
