/*
 * Feeds raw report bytes and setting cells to a ScreenDrawModel and checks what comes out: decoded
 * points, stored paths, drawn pixels, recorded labels and the window size. Setting cells decide
 * which bytes a point reads, Update turns those bytes into points and paths, and a canvas, where
 * one is passed, receives the drawing. Passing a null canvas runs the same decoding without
 * pixels. The line-mode case depends on the order of its updates, as each one builds on the touch
 * state left by the one before.
 */
#include "core/screen/ScreenDrawModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvix::screen {
namespace {

// A pixel canvas that also records the texts drawn.
class TestCanvas : public RasterScreenCanvas {
public:
    // The zeroed buffer is made as a constructor argument, so it exists before the base class,
    // which needs its address.
    TestCanvas(int w, int h)
        : TestCanvas(std::vector<uint32_t>(static_cast<size_t>(w * h)), w, h) {}
    // Only records the call and paints nothing, so labels cannot disturb the pixel checks.
    void textOut(int x, int y, std::string_view t) override {
        texts.push_back({x, y, std::string(t)});
    }
    struct Text {
        int x, y;
        std::string text;
    };
    std::vector<Text> texts;

private:
    // The base is built first from buf.data(); moving the vector afterwards hands over the same
    // allocation, so the base's pointer stays valid. Copying buf into buffer_ instead would leave
    // the base pointing at freed memory.
    TestCanvas(std::vector<uint32_t> buf, int w, int h)
        : RasterScreenCanvas(buf.data(), w, h, w), buffer_(std::move(buf)) {}
    std::vector<uint32_t> buffer_;
};

// The head may hold at most 64 bytes, since std::copy does not check the size; the bytes after it
// read as zero.
std::vector<uint8_t> rawBytes(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> b(64, 0);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

TEST(ScreenDraw, BuiltInPositionsDrawPointOneAtItsPixel) {
    ScreenDrawModel m;
    TestCanvas c(1200, 700);
    m.DrawFrame(&c);
    // Coordinates are two bytes, high byte first, after byte 0: 0x012C is x = 300 and 0x00C8 is y
    // = 200.
    const auto bytes = rawBytes({0x00, 0x01, 0x2C, 0x00, 0xC8, 0xFF, 0xFF, 0xFF, 0xFF});
    const uint32_t changed = m.Update(bytes, &c);
    EXPECT_EQ(m.point(0).x, 300);
    EXPECT_EQ(m.point(0).y, 200);
    EXPECT_EQ(m.point(1).x, kNoValue); // bytes 5..8 read 65535: point 2 is not drawn
    EXPECT_EQ(changed & 1u, 1u);
    // The screen's origin is at (226, 35) on the canvas: 226 + 300 = 526 and 35 + 200 = 235.
    EXPECT_EQ(c.pixel(526, 235), kPointColours[0]);
    EXPECT_EQ(c.pixel(526 + 3, 235), kPathGrey); // the cross-hair
    // Labels: x and y in the rulers, the point's index counted from 0.
    std::vector<std::string> texts;
    for (const auto& t : c.texts) {
        texts.push_back(t.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"300", "200", "0"}));
    EXPECT_EQ(ScreenDrawModel::coordinateText(m.point(0).x), "0300");
    EXPECT_EQ(ScreenDrawModel::coordinateTextColour("65535"), graph::rgb(255, 0, 0));
}

TEST(ScreenDraw, OneValidCoordinateIsDrawnOnlyInLineMode) {
    // x valid, y = 65535.
    const auto bytes = rawBytes({0x00, 0x01, 0x2C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ScreenDrawModel mouse;
    mouse.Update(bytes, nullptr);
    EXPECT_TRUE(mouse.point(0).path.empty());

    ScreenDrawModel line;
    line.ModeChange(DrawMode::Line, nullptr);
    line.Update(bytes, nullptr);
    ASSERT_EQ(line.point(0).path.size(), 1u);
    EXPECT_EQ(line.point(0).path[0], (std::pair<uint16_t, uint16_t>{300, kNoValue}));
}

TEST(ScreenDraw, PathKeepsTheLatestHundred) {
    ScreenDrawModel m;
    // Adds 0 to 100, one more than fits, so the oldest entry, 0, drops out and 1 becomes the
    // front.
    for (int i = 0; i < 101; ++i) {
        m.PathAdd(0, static_cast<uint16_t>(i), 7);
    }
    ASSERT_EQ(m.point(0).path.size(), kPathLength);
    EXPECT_EQ(m.point(0).path.front().first, 1);
    EXPECT_EQ(m.point(0).path.back().first, 100);
}

TEST(ScreenDraw, SettingsOutsideTheirRangesAreRefused) {
    struct Case {
        const char* width;
        const char* height;
        const char* size;
        uint32_t w, h;
        int s;
    };
    const Case cases[] = {
        {"9", "480", "5", 864, 480, 5},     // Width 9: neither changes
        {"700", "70000", "5", 864, 480, 5}, // Height 70000: neither changes
        {"864", "480", "30", 864, 480, 5},  // Size 30 refused
        {"700", "300", "29", 700, 300, 29},
    };
    // Each case starts from a new model, so a refused value shows up as the initial 864, 480 or 5.
    for (const Case& c : cases) {
        ScreenDrawModel m;
        SettingCells cells = ScreenDrawModel::defaultCells();
        cells[0][1] = c.width;
        cells[0][3] = c.height;
        cells[1][1] = c.size;
        m.SettingsChange(cells);
        EXPECT_EQ(m.width(), c.w) << c.width << " " << c.height;
        EXPECT_EQ(m.height(), c.h) << c.width << " " << c.height;
        EXPECT_EQ(m.size(), c.s) << c.size;
    }
}

TEST(ScreenDraw, PositionsSwitchPointsOnAndOff) {
    ScreenDrawModel m;
    SettingCells cells = ScreenDrawModel::defaultCells();
    cells[2][1] = "255"; // X1 off
    cells[4][1] = "31";  // X3 reads bytes 31 and 32
    // Y3 reads bytes 9 and 10, which hold 0 and 5, giving y = 5.
    cells[4][3] = "9";
    m.SettingsChange(cells);
    auto bytes = rawBytes({0x00, 0x01, 0x2C, 0x00, 0xC8});
    bytes[31] = 0x01;
    bytes[32] = 0x02;
    bytes[10] = 0x05;
    m.Update(bytes, nullptr);
    EXPECT_EQ(m.point(0).x, kNoValue);
    EXPECT_EQ(m.point(2).x, 0x0102);
    EXPECT_EQ(m.point(2).y, 5);
    EXPECT_EQ(m.coordinateBackground(0), graph::rgb(220, 220, 220));
    EXPECT_EQ(m.coordinateBackground(2), graph::rgb(100, 100, 255));
}

TEST(ScreenDraw, LineModeKeepsTheLastPathUntilTheNextTouch) {
    ScreenDrawModel m;
    TestCanvas c(1200, 700);
    m.ModeChange(DrawMode::Line, &c);
    const auto at = [](uint8_t x) { return rawBytes({0, 0, x, 0, 50}); };
    const auto none = rawBytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    m.Update(at(10), &c); // first update of a touch only records
    EXPECT_FALSE(m.idle());
    EXPECT_NE(c.pixel(kScreenLeft + 10, kScreenTop + 50), kPointColours[0]) << "not drawn yet";
    m.Update(at(20), &c);
    EXPECT_EQ(c.pixel(kScreenLeft + 20, kScreenTop + 50), kPointColours[0]);
    m.Update(none, &c); // released: the path turns grey
    // x = 15 was never reported; it lies on the segment joining 10 and 20.
    EXPECT_EQ(c.pixel(kScreenLeft + 15, kScreenTop + 50), kPathGrey);
    EXPECT_TRUE(m.idle());
    m.Update(at(100), &c); // a new touch starts a new path
    ASSERT_EQ(m.point(0).path.size(), 1u);
    EXPECT_EQ(m.point(0).path[0].first, 100);
}

TEST(ScreenDraw, FrameGrowsTheWindowForALargeScreen) {
    ScreenDrawModel m;
    // The window size is worked out even without a canvas.
    m.DrawFrame(nullptr);
    // 615 - 186 = 429 < 864 + 60: width grows by the shortfall; height by the shortfall - 15.
    EXPECT_EQ(m.windowWidth(), 615 + (924 - 429));
    EXPECT_EQ(m.windowHeight(), 400 + (540 - 365) - 15);
}

} // namespace
} // namespace orvix::screen
