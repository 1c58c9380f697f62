#include "core/screen/TouchDetection.h"

#include <gtest/gtest.h>

namespace orvix::screen {
namespace {

DetectionParams defaults(int maxPoint = 1) {
    return DetectionParams::opened(19, 11, 100, maxPoint, 800, 400);
}

NodeArray flat(uint32_t v) {
    NodeArray a{};
    for (auto& row : a) {
        row.fill(v);
    }
    return a;
}

// A frame with a 3 x 3 touch of `peak` at (column, row), half of it on the neighbours.
NodeArray touched(const NodeArray& base, int column, int row, uint32_t peak) {
    NodeArray a = base;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            const int r = row + dr;
            const int c = column + dc;
            if (r >= 0 && c >= 0 && r < kMaxRows && c < kMaxColumns) {
                a[r][c] += (dr == 0 && dc == 0) ? peak : peak / 2;
            }
        }
    }
    return a;
}

TEST(TouchDetection, DefaultPitches) {
    const DetectionParams p = defaults();
    EXPECT_EQ(p.xCh * p.yCh, 209);
    EXPECT_EQ(p.pitchX, 42u);
    EXPECT_EQ(p.pitchY, 36u);
}

TEST(TouchDetection, CentroidUsesThreeColumnsInsideTheMatrix) {
    struct Case {
        int column;
        std::array<int, 3> filled; // columns given the value 300
        uint32_t x;
    };
    // Equal weights on columns c0..c0+2 put x at (c0 + 2) * 842 / 19 - 42.
    const Case cases[] = {
        {9, {8, 9, 10}, 401},    // (9 + 10 + 11) * 842 / 3 / 19 - 42
        {0, {0, 1, 2}, 46},      // first column: columns 0, 1, 2
        {18, {16, 17, 18}, 755}, // last column: columns 16, 17, 18
    };
    for (const Case& c : cases) {
        TouchDetection d(defaults());
        for (int col : c.filled) {
            for (int r = 4; r <= 6; ++r) {
                d.array(kFilterCnt)[r][col] = 300;
            }
        }
        const PointXY p = d.Centroid(c.column, 5);
        EXPECT_EQ(p.x, c.x) << "column " << c.column;
        EXPECT_EQ(p.y, (4u + 2u) * 436u / 11u - 36u) << "column " << c.column;
    }
}

TEST(TouchDetection, CentroidOfNothingStaysInRange) {
    TouchDetection d(defaults());
    const PointXY p = d.Centroid(18, 10); // all weights zero
    EXPECT_LT(p.x, 800u);
    EXPECT_LT(p.y, 400u);
}

TEST(TouchDetection, DiagonalNeighbourPeaksMergeIntoTheStronger) {
    TouchDetection d(defaults(2));
    d.array(kFilterCnt)[3][4] = 900;
    d.array(kFilterCnt)[4][5] = 800;
    d.setDynamicThreshold(100);
    d.PeakList();
    int above = 0;
    for (const Peak& p : d.peaks()) {
        above += p.value > 100 ? 1 : 0;
    }
    EXPECT_EQ(above, 1);
    EXPECT_EQ(d.peaks().front().value, 900u);
    EXPECT_EQ(d.peaks().front().column, 4);
}

TEST(TouchDetection, FirstFrameAfterIdleTracksOnlyTheStrongest) {
    TouchDetection d(defaults(2));
    const NodeArray base = flat(1000);
    d.CaptureBaseline(base);
    const NodeArray two = touched(touched(base, 3, 3, 800), 14, 7, 600);
    d.ProcessFrame(two);
    EXPECT_EQ(d.trackedCount(), 1);
    EXPECT_TRUE(d.tracked()[0].valid());
    EXPECT_LT(d.tracked()[0].x, 400u); // the stronger touch, on the left
    d.ProcessFrame(two);
    EXPECT_EQ(d.trackedCount(), 2);
    EXPECT_GT(d.tracked()[1].x, 400u);
}

TEST(TouchDetection, TrackSmoothsByHowFarThePointMoved) {
    struct Case {
        uint32_t dx; // new x - tracked x (pitchX 42)
        uint32_t expected;
    };
    const Case cases[] = {
        {10, (400 * 15 + 410) / 16}, // under a pitch: 15/1/16
        {50, (400 * 6 + 450) / 7},   // over one pitch: 6/1/7
        {100, (400 * 3 + 500) / 4},  // over two: 3/1/4
        {127, (400 * 2 + 527) / 3},  // over three: 2/1/3
    };
    for (const Case& c : cases) {
        TouchDetection d(defaults());
        d.tracked()[0] = {400, 200};
        d.newPoints()[0] = {400 + c.dx, 200};
        d.Track();
        EXPECT_EQ(d.tracked()[0].x, c.expected) << "dx " << c.dx;
        EXPECT_EQ(d.tracked()[0].y, 200u);
    }
}

TEST(TouchDetection, PointFourPitchesAwayStartsAFreshTrack) {
    TouchDetection d(defaults());
    d.tracked()[0] = {100, 200};
    d.newPoints()[0] = {100 + 4 * 42, 200};
    d.Track();
    EXPECT_EQ(d.tracked()[0], (PointXY{268, 200}));
}

TEST(TouchDetection, TwentyUntouchedFramesRefreshTheBaseline) {
    TouchDetection d(defaults());
    d.CaptureBaseline(flat(1000));
    NodeArray drifted = flat(1010);
    drifted[2][2] = 0; // a node without value keeps its baseline
    for (int i = 0; i < 19; ++i) {
        d.ProcessFrame(drifted);
    }
    EXPECT_EQ(d.array(kBaseCnt)[0][0], 1000u);
    d.ProcessFrame(drifted);
    EXPECT_EQ(d.array(kBaseCnt)[0][0], 1010u);
    EXPECT_EQ(d.array(kBaseCnt)[2][2], 1000u);

    // A touch in between restarts the averaging.
    const NodeArray higher = flat(1020);
    for (int i = 0; i < 10; ++i) {
        d.ProcessFrame(higher);
    }
    d.ProcessFrame(touched(higher, 9, 5, 900));
    ASSERT_GT(d.trackedCount(), 0);
    // The delta fades over a few frames; the first frame without a point starts the count.
    int fading = 0;
    while (d.trackedCount() > 0 && fading++ < 20) {
        d.ProcessFrame(higher);
    }
    ASSERT_EQ(d.trackedCount(), 0);
    for (int i = 0; i < 18; ++i) {
        d.ProcessFrame(higher);
    }
    EXPECT_EQ(d.array(kBaseCnt)[0][0], 1010u);
    d.ProcessFrame(higher);
    EXPECT_EQ(d.array(kBaseCnt)[0][0], 1020u);
}

TEST(TouchDetection, CommonNoiseIsRemovedAndThresholdAdapts) {
    TouchDetection d(defaults());
    d.CaptureBaseline(flat(1000));
    d.ProcessFrame(flat(1010)); // everything 10 up: delta 5 everywhere, all of it noise
    EXPECT_EQ(d.noise(), 5u);
    EXPECT_EQ(d.array(kDetCnt)[5][5], 0u);
    EXPECT_EQ(d.dynamicThreshold(), 100u);
    d.ProcessFrame(touched(flat(1000), 9, 5, 1000));
    // Delta halves with the previous one: peak (1000 + 0) / 2 = 500.
    EXPECT_EQ(d.dynamicThreshold(), 500u - (500u - 100u) / 4);
    EXPECT_EQ(d.trackedCount(), 1);
}

TEST(TouchDetection, TinyThresholdsDoNotDivideByZero) {
    TouchDetection d(DetectionParams::opened(19, 11, 1, 1, 800, 400));
    d.CaptureBaseline(flat(1000));
    d.ProcessFrame(flat(1000));
    d.ProcessFrame(touched(flat(1000), 0, 0, 50));
    EXPECT_EQ(d.trackedCount(), 1);
}

TEST(TouchDetection, OversizedCountsStayInsideTheArrays) {
    const DetectionParams p = DetectionParams::opened(30, 20, 100, 12, 800, 400);
    EXPECT_EQ(p.xCh, kMaxColumns);
    EXPECT_EQ(p.yCh, kMaxRows);
    EXPECT_EQ(p.maxPoint, kMaxPoints);
    TouchDetection d(p);
    d.CaptureBaseline(flat(1000));
    d.ProcessFrame(touched(flat(1000), 22, 13, 900));
    ASSERT_EQ(d.trackedCount(), 1);
    // Column 22 of 24 and row 13 of 15 lie beyond the default 19 x 11 matrix.
    EXPECT_GT(d.tracked()[0].x, 700u);
    EXPECT_GT(d.tracked()[0].y, 330u);
}

} // namespace
} // namespace orvix::screen
