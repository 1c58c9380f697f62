#include "core/screen/PanelFrame.h"
#include "core/screen/PanelTracker.h"
#include "core/screen/VexaSetting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvix::screen {
namespace {

// sIndex skipped values, then values 1, 2, 3 ... as four hexadecimal digits each.
std::string frameText(int skipped, int values) {
    std::string s;
    for (int i = 0; i < skipped; ++i) {
        s += "FFFF";
    }
    char buf[8];
    for (int i = 1; i <= values; ++i) {
        std::snprintf(buf, sizeof buf, "%04X", i);
        s += buf;
    }
    return s + "#OK";
}

TEST(PanelFrame, MutualRowsHoldXChValuesThenZeros) {
    NodeArray f{};
    const int read = FrameDecode(frameText(1, 5 * 11), {1, 5, 11, Sensing::Mutual}, f);
    EXPECT_EQ(read, 55);
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < kMaxColumns; ++c) {
            EXPECT_EQ(f[r][c], c < 5 ? static_cast<uint32_t>(r * 5 + c + 1) : 0u) << r << "," << c;
        }
    }
    EXPECT_EQ(f[11][0], 0u);
}

TEST(PanelFrame, SelfLayoutIsOneRowThenOneValuePerRow) {
    const VexaSetting s = VexaSetting::decode("0004000101000000000B1300640103200190010064");
    ASSERT_EQ(s.sensing, Sensing::Self);
    ASSERT_EQ(s.workingYCh(), 12);
    NodeArray f{};
    EXPECT_EQ(FrameDecode(frameText(1, 40), FrameLayout::of(s), f), 31);
    for (int c = 0; c < 19; ++c) {
        EXPECT_EQ(f[0][c], static_cast<uint32_t>(c + 1));
    }
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(f[r][0], static_cast<uint32_t>(19 + r)) << r;
        EXPECT_EQ(f[r][1], 0u) << r;
    }
    EXPECT_EQ(f[13][0], 0u);
}

TEST(PanelFrame, ShortRepliesAndOversizedLayoutsStayBounded) {
    NodeArray f{};
    // The reply ends early: what came is kept, the rest stays 0.
    EXPECT_EQ(FrameDecode(frameText(2, 7), {2, 19, 11, Sensing::Mutual}, f), 7);
    EXPECT_EQ(f[0][6], 7u);
    EXPECT_EQ(f[0][7], 0u);
    // sIndex past the end of the reply: an empty frame.
    EXPECT_EQ(FrameDecode(frameText(1, 3), {9, 19, 11, Sensing::Mutual}, f), 0);
    // A 24 x 15 matrix fills all 360 nodes; further values are never read.
    EXPECT_EQ(FrameDecode(frameText(0, 400), {0, 24, 15, Sensing::Mutual}, f), 360);
    EXPECT_EQ(f[14][23], 360u);
    // Self sensing with 15 Y electrodes works with 16 rows; the 16th has no place and is dropped.
    EXPECT_EQ(FrameDecode(frameText(0, 40), {0, 19, 16, Sensing::Self}, f), 35);
    EXPECT_EQ(f[14][0], 19u + 14u);
}

TEST(PanelFrame, OnlyWholeFramesPassTheCheck) {
    const FrameLayout mutual{1, 5, 11, Sensing::Mutual}; // 1 + 55 values
    const FrameLayout self{1, 19, 12, Sensing::Self};    // 1 + 31 values
    std::string lower = frameText(1, 55);
    lower.replace(8, 4, "00ab");
    std::string notHex = frameText(1, 55);
    notHex[9] = 'G';
    std::string blank = frameText(1, 55);
    blank[4] = ' ';
    struct Case {
        std::string text;
        FrameLayout layout;
        FrameFault fault;
    };
    const Case cases[] = {
        {frameText(1, 55), mutual, FrameFault::None},
        {lower, mutual, FrameFault::None},
        {frameText(1, 55).substr(0, 56 * 4), mutual, FrameFault::None}, // no "#OK" ending
        {frameText(1, 31), self, FrameFault::None},
        {frameText(1, 54), mutual, FrameFault::WrongCount},
        {frameText(1, 56), mutual, FrameFault::WrongCount},
        {frameText(1, 55).substr(0, 56 * 4 - 1), mutual, FrameFault::WrongCount},
        {"", mutual, FrameFault::WrongCount},
        {"#OK", mutual, FrameFault::WrongCount},
        {frameText(1, 40), self, FrameFault::WrongCount},
        {notHex, mutual, FrameFault::NotHex},
        {blank, mutual, FrameFault::NotHex},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameCheck(c.text, c.layout), c.fault) << c.text;
    }
}

// Default settings (19 x 11 after one counter value): `base` everywhere, a touch of `peak` at
// (9, 5) with half of it on the nodes around.
std::string panelFrame(uint32_t base, uint32_t peak) {
    std::string s = "0000";
    char buf[8];
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 19; ++c) {
            const bool near = std::abs(r - 5) <= 1 && std::abs(c - 9) <= 1;
            const bool centre = r == 5 && c == 9;
            std::snprintf(buf, sizeof buf, "%04X", base + (centre ? peak : near ? peak / 2 : 0));
            s += buf;
        }
    }
    return s + "#OK";
}

TEST(PanelTracker, BrokenFramesAreDroppedNeverTakenAsBaseline) {
    PanelTracker tracker{VexaSetting{}};
    const std::string idle = panelFrame(1000, 0);
    std::string notHex = idle;
    notHex[200] = 'x';
    // A short frame at baseline capture would leave its missing nodes at 0: every later frame
    // would then show a touch there.
    EXPECT_FALSE(tracker.feed(idle.substr(0, idle.size() / 2)));
    EXPECT_FALSE(tracker.feed(notHex));
    EXPECT_EQ(tracker.droppedFrames(), 2u);
    EXPECT_FALSE(tracker.feed(idle)); // the baseline
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tracker.feed(idle));
        EXPECT_EQ(tracker.detection().trackedCount(), 0) << i;
        EXPECT_FALSE(tracker.feed(notHex)); // nor fed to the detection later
    }
    EXPECT_EQ(tracker.droppedFrames(), 7u);
    ASSERT_TRUE(tracker.feed(panelFrame(1000, 900)));
    EXPECT_EQ(tracker.detection().trackedCount(), 1);
}

TEST(VexaSetting, ThreshodZeroOrEmptyIsRefused) {
    const VexaSetting current{};
    const VexaRow row = {"1",  "SumCNT", "FilterCNT", "This", "0",   "0",      "11",
                         "19", "150",    "2",         "0",    "400", "Mutual", "100"};
    const VexaRowEdit taken = current.withRow(row);
    EXPECT_TRUE(taken.refused.empty());
    EXPECT_EQ(taken.setting.threshold, 150u);
    EXPECT_EQ(taken.setting.maxPoint, 2);
    EXPECT_EQ(taken.setting.width, 800u); // a typed 0 becomes 800
    for (const char* threshod : {"0", "", "  ", "abc", "12x", "70000"}) {
        VexaRow bad = row;
        bad[8] = threshod;
        const VexaRowEdit edit = current.withRow(bad);
        EXPECT_EQ(edit.refused, kThresholdRefused) << threshod;
        EXPECT_EQ(edit.setting, current) << threshod;
    }
}

TEST(PanelFrame, SkippedValueReadsTheCounter) {
    EXPECT_EQ(SkippedValue("00A1FFFF#OK", 0), 0xA1);
    EXPECT_EQ(SkippedValue("00A1", 1), -1);
}

TEST(VexaSetting, DefaultStringAndReplacements) {
    const VexaSetting d = VexaSetting::decode(VexaSetting::kDefault);
    EXPECT_EQ(d, VexaSetting{});
    EXPECT_EQ(d.encode(), "0004000101000000000b1300640103200190000064");
    EXPECT_EQ(VexaSetting::decode(d.encode()), d);

    struct Case {
        const char* text;
        VexaSetting expected;
    };
    VexaSetting zeros; // every replacement of a stored zero
    zeros.data2 = 0;
    zeros.sIndex = 0;
    zeros.point = PointSource::None;
    zeros.height = 480;
    zeros.length = 1000;
    VexaSetting outOfRange;
    outOfRange.point = PointSource::None;
    outOfRange.length = 1000;
    outOfRange.sensing = Sensing::Mutual;
    const Case cases[] = {
        {"000000000000000000000000000000000000000000", zeros},
        {"0004000103000000000B130064010320019002ea61", outOfRange},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VexaSetting::decode(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace orvix::screen
