#pragma once
// The screen draw: up to ten touch points read from the raw byte table at configurable byte
// positions, drawn at their coordinates on a rectangle that stands for the screen (one unit one
// pixel), either as the current points with cross-hairs ("Mouse") or as recent paths ("Line").
#include "core/screen/ScreenCanvas.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::screen {

inline constexpr int kScreenPoints = 10;
inline constexpr size_t kPathLength = 100;
inline constexpr uint16_t kNoValue = 65535;
// Byte positions from here on switch a coordinate off.
inline constexpr int kPositionOff = 32;
inline constexpr int kSettingRows = 12;

// Pixel layout of the window's client area.
inline constexpr int kScreenDrawWidth = 615;
inline constexpr int kScreenDrawHeight = 400;
inline constexpr int kCanvasLeft = 176;
inline constexpr int kCanvasTop = 5;
inline constexpr int kScreenLeft = kCanvasLeft + 50;
inline constexpr int kScreenTop = kCanvasTop + 30;
inline constexpr std::string_view kScreenDrawFont = "Arial Rounded MT Bold";
inline constexpr int kScreenDrawFontHeight = 12;
inline constexpr int kMarkerRadius = 50;

inline constexpr graph::Argb kPathGrey = graph::rgb(192, 192, 192);
inline constexpr std::array<graph::Argb, kScreenPoints> kPointColours = {
    graph::rgb(0, 0, 0),     graph::rgb(200, 10, 10), graph::rgb(10, 200, 10),
    graph::rgb(10, 10, 200), graph::rgb(10, 10, 100), graph::rgb(0, 0, 0),
    graph::rgb(0, 0, 0),     graph::rgb(0, 0, 0),     graph::rgb(0, 0, 0),
    graph::rgb(0, 0, 0)};

enum class DrawMode { Mouse = 0, Line = 1 };
inline constexpr std::array<std::string_view, 2> kDrawModeNames = {"Mouse", "Line"};

struct ScreenPoint {
    uint16_t x = kNoValue;
    uint16_t y = kNoValue;
    std::vector<std::pair<uint16_t, uint16_t>> path; // oldest first, at most kPathLength
    bool resetPath = false;
    bool touched = false;
};

// The settings list as text cells: 12 rows of name, value, name, value.
using SettingCells = std::array<std::array<std::string, 4>, kSettingRows>;

class ScreenDrawModel {
public:
    ScreenDrawModel();

    // The built-in settings list every opening starts from.
    static SettingCells defaultCells();
    // Re-reads the settings after an edit. True when Width or Height changed (the frame must be
    // drawn again).
    bool SettingsChange(const SettingCells& cells);

    // Reads the points from the raw byte table and draws them (canvas may be null: no drawing).
    // Returns a bit per point whose shown x or y changed.
    uint32_t Update(std::span<const uint8_t> bytes, ScreenCanvas* canvas);

    void ModeChange(DrawMode mode, ScreenCanvas* canvas);
    // The Clear button: empty every path and draw the frame again.
    void Clear(ScreenCanvas* canvas);
    void ClearPaths();
    void DrawFrame(ScreenCanvas* canvas);
    void DrawRulers(ScreenCanvas& canvas) const;
    void ClearScreen(ScreenCanvas& canvas) const;
    void PathAdd(int k, uint16_t x, uint16_t y);

    // Window size after the frame made room for the screen rectangle.
    int windowWidth() const { return windowWidth_; }
    int windowHeight() const { return windowHeight_; }
    void setWindowSize(int w, int h) {
        windowWidth_ = w;
        windowHeight_ = h;
    }

    DrawMode mode() const { return mode_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    int size() const { return size_; }
    int xPosition(int k) const { return xPos_[static_cast<size_t>(k)]; }
    int yPosition(int k) const { return yPos_[static_cast<size_t>(k)]; }
    const ScreenPoint& point(int k) const { return points_[static_cast<size_t>(k)]; }
    bool idle() const { return idle_; }

    // Point list cells: text of a coordinate, its text colour and its background.
    static std::string coordinateText(uint16_t v);
    static graph::Argb coordinateTextColour(std::string_view text);
    graph::Argb coordinateBackground(int k) const;

private:
    void DrawSegment(ScreenCanvas& c, int x0, int y0, int x1, int y1, graph::Argb colour, int style,
                     int k) const;
    void DrawPath(ScreenCanvas& c, int k);

    uint32_t width_ = 864;
    uint32_t height_ = 480;
    int size_ = 5;
    std::array<int, kScreenPoints> xPos_{};
    std::array<int, kScreenPoints> yPos_{};
    std::array<ScreenPoint, kScreenPoints> points_{};
    DrawMode mode_ = DrawMode::Mouse;
    bool idle_ = true;
    int windowWidth_ = kScreenDrawWidth;
    int windowHeight_ = kScreenDrawHeight;
};

} // namespace orvix::screen
