#include "core/screen/PanelTracker.h"

#include <gtest/gtest.h>

namespace orvix::screen {
namespace {

PointTable at(uint32_t x, uint32_t y) {
    PointTable t{};
    t[0] = {x, y};
    return t;
}

TEST(TrackQuality, CountsErrorsMissesGhostsAndReleaseLag) {
    TrackQuality q(42, 36, 800, 400);
    const std::vector<TruePoint> finger{{0, 400, 200}};
    q.add(at(421, 200), 1, finger); // half a pitch off
    q.add(at(400, 200), 1, finger); // exact
    q.add(PointTable{}, 1, finger); // no point: missed
    q.add(at(400, 300), 1, finger); // 100 units down: beyond two pitches, missed
    q.add(at(400, 200), 1, {});     // just after the release: lag, not a ghost
    for (int i = 0; i < 5; ++i) {
        q.add(PointTable{}, 1, {});
    }
    q.add(at(10, 10), 1, {}); // long after: a ghost
    const QualitySummary s = q.summary();
    EXPECT_EQ(s.frames, 11u);
    EXPECT_EQ(s.touchFrames, 4u);
    EXPECT_EQ(s.matched, 2u);
    EXPECT_EQ(s.missedFrames, 2u);
    EXPECT_DOUBLE_EQ(s.meanError, 0.25);
    EXPECT_DOUBLE_EQ(s.meanErrorUnits, 10.5);
    EXPECT_EQ(s.releaseLagPoints, 1u);
    EXPECT_EQ(s.ghostPoints, 1u);
}

TEST(TrackQuality, JitterIsTheSpreadOfAStillFingerAfterSettling) {
    TrackQuality q(42, 36, 800, 400);
    const std::vector<TruePoint> finger{{0, 400, 200}};
    for (int i = 0; i < 100; ++i) {
        // Settling frames far off, then alternating 2 units either side.
        const uint32_t x = i < 30 ? 430 : (i % 2 ? 402 : 398);
        q.add(at(x, 200), 1, finger);
    }
    EXPECT_NEAR(q.summary().jitter, 2.0, 1e-9);
}

} // namespace
} // namespace orvix::screen
