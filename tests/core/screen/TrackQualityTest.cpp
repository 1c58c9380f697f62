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
    q.add(at(400, 300), 1, finger); // 100 units down: beyond two pitches, missed and a ghost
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
    EXPECT_EQ(s.missedFingers, 2u);
    EXPECT_DOUBLE_EQ(s.missRate, 0.5);
    EXPECT_DOUBLE_EQ(s.meanError, 0.25);
    EXPECT_DOUBLE_EQ(s.meanErrorUnits, 10.5);
    EXPECT_EQ(s.releaseLagPoints, 1u);
    EXPECT_EQ(s.ghostPoints, 2u); // the far point while the finger was down, and the late one
    EXPECT_EQ(s.ghostPointsWhileTouching, 1u);
}

PointTable points(std::initializer_list<PointXY> list) {
    PointTable t{};
    size_t a = 0;
    for (const PointXY& p : list) {
        t[a++] = p;
    }
    return t;
}

TEST(TrackQuality, FingersAndPointsPairOneToOne) {
    struct Case {
        const char* name;
        PointTable tracked;
        std::vector<TruePoint> truth;
        uint64_t matched, missed, ghosts;
    };
    const std::vector<TruePoint> two{{0, 200, 200}, {1, 240, 200}}; // one pitch apart
    const Case cases[] = {
        // One point between two fingers answers for one of them only.
        {"one point, two fingers", points({{220, 200}}), two, 1, 1, 0},
        {"a point each", points({{200, 200}, {240, 200}}), two, 2, 0, 0},
        // A second point on the same finger is a ghost, not a second match.
        {"two points, one finger", points({{200, 200}, {205, 200}}), {two[0]}, 1, 0, 1},
        {"a far point", points({{200, 200}, {700, 300}}), two, 1, 1, 1},
        {"no point", points({}), two, 0, 2, 0},
    };
    for (const Case& c : cases) {
        TrackQuality q(42, 36, 800, 400);
        q.add(c.tracked, 10, c.truth);
        const QualitySummary s = q.summary();
        EXPECT_EQ(s.matched, c.matched) << c.name;
        EXPECT_EQ(s.missedFingers, c.missed) << c.name;
        EXPECT_EQ(s.ghostPoints, c.ghosts) << c.name;
        EXPECT_EQ(s.ghostPointsWhileTouching, c.ghosts) << c.name;
        EXPECT_EQ(s.fingerFrames, c.truth.size()) << c.name;
    }
    // The nearer pair wins: the finger at 200 keeps the point at 205 for itself.
    TrackQuality q(42, 36, 800, 400);
    q.add(points({{205, 200}, {300, 200}}), 10, two);
    EXPECT_EQ(q.summary().matched, 2u);
}

TEST(TrackQuality, TheSummarySaysWhatWasNotMeasured) {
    TrackQuality q(42, 36, 800, 400);
    for (int i = 0; i < 5; ++i) {
        q.add(at(400, 200), 1, {{0, 400.0 + 10 * i, 200}}); // moving: no still finger
    }
    const QualitySummary s = q.summary();
    EXPECT_FALSE(s.jitterMeasured);
    const std::string text = TrackQuality::text(s);
    EXPECT_NE(text.find("stationary jitter: not measured\n"), std::string::npos) << text;
    EXPECT_NE(text.find("miss rate 0.0%"), std::string::npos) << text;
    EXPECT_NE(text.find("still: not measured"), std::string::npos) << text;
    const std::string json = TrackQuality::json(s);
    EXPECT_NE(json.find("\"jitterUnits\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"missRate\":0.0000"), std::string::npos) << json;

    // Nothing down at all: no miss rate, no error.
    TrackQuality idle(42, 36, 800, 400);
    idle.add(PointTable{}, 1, {});
    const std::string none = TrackQuality::json(idle.summary());
    EXPECT_NE(none.find("\"missRate\":null,\"meanErrorPitch\":null"), std::string::npos) << none;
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
