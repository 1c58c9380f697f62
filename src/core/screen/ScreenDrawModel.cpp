/*
 * Turns raw report bytes into up to kScreenPoints touch points and draws them on a
 * scaled-down-free, one-to-one screen area with rulers. The settings table says at which byte each
 * coordinate starts; each update reads the words there, notes which points changed, extends their
 * paths and redraws. Mouse mode shows crosshairs at the current points, the other mode shows paths
 * that turn grey on release and stay until the next touch. The canvas may be null in updates:
 * state and paths then advance without drawing.
 */
#include "core/screen/ScreenDrawModel.h"
#include "core/util/Format.h"

#include <algorithm>
#include <cstdlib>

namespace orvix::screen {

namespace {
constexpr graph::Argb kBlack = graph::rgb(0, 0, 0);
constexpr uint32_t kMinSide = 10;
constexpr uint32_t kMaxSide = 65535;
constexpr int kRulerTop = 12;
constexpr int kLeftRulerLeft = 181;

// Reads leading digits only; an empty or non-numeric cell gives 0, which the callers below reject
// as a size but accept as byte position 0.
long decimal(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// A white rectangle with a black border of `pen` pixels.
void outlined(ScreenCanvas& c, int l, int t, int r, int b, int pen) {
    c.setPen(kBlack, pen);
    c.rectangle(l, t, r, b);
}
} // namespace

ScreenDrawModel::ScreenDrawModel() {
    // Gives each position a defined value before the settings are read, since SettingsChange
    // leaves positions alone from the first empty row on.
    xPos_.fill(255);
    yPos_.fill(255);
    SettingsChange(defaultCells());
}

SettingCells ScreenDrawModel::defaultCells() {
    SettingCells cells;
    cells[0] = {"Width", "864", "Height", "480"};
    cells[1] = {"Size", "5", " ", "255"};
    // Point k sits in row k + 1, after the two size rows. The first two points start at bytes 1,
    // 3, 5 and 7, which is high byte first, x before y, after one leading byte.
    for (int k = 1; k <= kScreenPoints; ++k) {
        const char* x = k == 1 ? "1" : k == 2 ? "5" : "255";
        const char* y = k == 1 ? "3" : k == 2 ? "7" : "255";
        cells[static_cast<size_t>(k + 1)] = {strFormat("X%d", k), x, strFormat("Y%d", k), y};
    }
    return cells;
}

// Applies what is valid and keeps the old value for the rest. True only when the screen dimensions
// changed, not for new positions or a new pen size.
bool ScreenDrawModel::SettingsChange(const SettingCells& cells) {
    for (int k = 0; k < kScreenPoints; ++k) {
        const auto& row = cells[static_cast<size_t>(k + 2)];
        if (row[1].empty() || row[3].empty()) {
            // The first row with an empty x or y ends the list; later points keep their earlier
            // positions.
            break;
        }
        // 300 becomes 255 and -4 becomes 0.
        xPos_[static_cast<size_t>(k)] = static_cast<int>(std::clamp(decimal(row[1]), 0L, 255L));
        yPos_[static_cast<size_t>(k)] = static_cast<int>(std::clamp(decimal(row[3]), 0L, 255L));
    }
    const long size = decimal(cells[1][1]);
    if (size > 0 && size < 30) {
        size_ = static_cast<int>(size);
    }
    const long w = decimal(cells[0][1]);
    const long h = decimal(cells[0][3]);
    // Width and height are taken together: if either is out of range, neither changes.
    if (w >= static_cast<long>(kMinSide) && w <= static_cast<long>(kMaxSide) &&
        h >= static_cast<long>(kMinSide) && h <= static_cast<long>(kMaxSide) &&
        (static_cast<uint32_t>(w) != width_ || static_cast<uint32_t>(h) != height_)) {
        width_ = static_cast<uint32_t>(w);
        height_ = static_cast<uint32_t>(h);
        return true;
    }
    return false;
}

uint32_t ScreenDrawModel::Update(std::span<const uint8_t> bytes, ScreenCanvas* canvas) {
    // Two bytes, high first: 1 and 44 give 1 * 256 + 44 = 300. A position that is switched off
    // gives kNoValue, while bytes past the end of a short report read as 0.
    const auto word = [&](int pos) -> uint16_t {
        if (pos >= kPositionOff || pos < 0) {
            return kNoValue;
        }
        const auto i = static_cast<size_t>(pos);
        const uint8_t hi = i < bytes.size() ? bytes[i] : 0;
        const uint8_t lo = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        return static_cast<uint16_t>(hi * 256 + lo);
    };
    uint32_t changed = 0;
    for (int k = 0; k < kScreenPoints; ++k) {
        ScreenPoint& p = points_[static_cast<size_t>(k)];
        const uint16_t x = word(xPos_[static_cast<size_t>(k)]);
        const uint16_t y = word(yPos_[static_cast<size_t>(k)]);
        if (x != p.x || y != p.y) {
            // Bit k stands for point k, so a change in points 0 and 2 returns 5. The comparison
            // has to come before the new values are stored.
            changed |= 1u << k;
        }
        p.x = x;
        p.y = y;
    }

    if (mode_ == DrawMode::Mouse) {
        if (canvas != nullptr) {
            ClearScreen(*canvas);
            DrawRulers(*canvas);
        }
        for (int k = 0; k < kScreenPoints; ++k) {
            const ScreenPoint& p = points_[static_cast<size_t>(k)];
            // Both coordinates are needed here, while the path mode below accepts a point with
            // just one.
            if (p.x == kNoValue || p.y == kNoValue) {
                continue;
            }
            PathAdd(k, p.x, p.y);
            if (canvas != nullptr) {
                const int sx = kScreenLeft + p.x;
                const int sy = kScreenTop + p.y;
                DrawSegment(*canvas, sx, sy, sx, sy, kPointColours[static_cast<size_t>(k)], 0, k);
            }
        }
        return changed;
    }

    for (auto& p : points_) {
        p.touched = false;
    }
    // idle_ still describes the previous update. While it is set nothing is wiped, so the grey
    // paths of the last touch stay visible.
    if (!idle_ && canvas != nullptr) {
        ClearScreen(*canvas);
        DrawRulers(*canvas);
    }
    bool anyTouched = false;
    for (int k = 0; k < kScreenPoints; ++k) {
        const ScreenPoint& p = points_[static_cast<size_t>(k)];
        if (p.x != kNoValue || p.y != kNoValue) {
            PathAdd(k, p.x, p.y);
            anyTouched = true;
        }
    }
    // A first touch after a pause drops the old paths of points not touched now; those that are
    // touched were already restarted by PathAdd.
    if (idle_ && anyTouched) {
        for (auto& p : points_) {
            if (!p.touched) {
                p.path.clear();
                p.resetPath = false;
            }
        }
    }
    // The first touched update only records, and drawing begins with the next one. The release
    // update still gets here, because idle_ is set afterwards, and paints the paths grey.
    if (!idle_) {
        for (int k = 0; k < kScreenPoints; ++k) {
            if (canvas != nullptr) {
                DrawPath(*canvas, k);
            } else if (!points_[static_cast<size_t>(k)].touched) {
                // Does without a canvas what DrawPath does for a lifted point, so paths restart
                // alike whether or not they are drawn.
                points_[static_cast<size_t>(k)].resetPath = true;
            }
        }
    }
    idle_ = !anyTouched;
    return changed;
}

void ScreenDrawModel::PathAdd(int k, uint16_t x, uint16_t y) {
    ScreenPoint& p = points_[static_cast<size_t>(k)];
    if (p.resetPath) {
        p.path.clear();
        p.resetPath = false;
    }
    // Trims to kPathLength - 1 from the oldest end, so the append below brings the path to at most
    // kPathLength.
    if (p.path.size() >= kPathLength) {
        p.path.erase(p.path.begin(), p.path.begin() + static_cast<std::ptrdiff_t>(
                                                          p.path.size() - (kPathLength - 1)));
    }
    p.path.emplace_back(x, y);
    p.touched = true;
}

void ScreenDrawModel::DrawPath(ScreenCanvas& c, int k) {
    ScreenPoint& p = points_[static_cast<size_t>(k)];
    graph::Argb colour = kPointColours[static_cast<size_t>(k)];
    if (!p.touched) {
        colour = kPathGrey;
        // The path is kept for display and emptied only when the point is touched again.
        p.resetPath = true;
    }
    const size_t count = p.path.size();
    for (size_t i = 1; i <= count; ++i) {
        // The first round joins point 0 to itself and leaves a dot, so a path of one sample is
        // visible too. Three samples give 0-0, 0-1 and 1-2, and only the last gets style 1 with
        // its labels.
        const auto& from = p.path[i == 1 ? 0 : i - 2];
        const auto& to = p.path[i - 1];
        DrawSegment(c, kScreenLeft + from.first, kScreenTop + from.second, kScreenLeft + to.first,
                    kScreenTop + to.second, colour, i == count ? 1 : 2, k);
    }
}

void ScreenDrawModel::DrawSegment(ScreenCanvas& c, int x0, int y0, int x1, int y1,
                                  graph::Argb colour, int style, int k) const {
    const int right = kScreenLeft + static_cast<int>(width_);
    const int bottom = kScreenTop + static_cast<int>(height_);
    // Skips the whole segment if either end lies beyond the right or bottom border. Left and top
    // need no test, as callers add unsigned coordinates to the screen origin.
    if (x0 > right || x1 > right || y0 > bottom || y1 > bottom) {
        return;
    }
    if (style == 0 || style == 1) {
        // The font has to be set before the text is measured for placing the labels.
        c.setFont(kScreenDrawFont, kScreenDrawFontHeight);
        c.setTextColor(colour);
        if (style == 0) {
            c.setPen(kPathGrey, 1);
            c.moveTo(x0, kScreenTop);
            c.lineTo(x0, bottom);
            c.moveTo(kScreenLeft, y0);
            c.lineTo(right, y0);
        }
        const int th = c.textHeight();
        const std::string xs = strFormat("%d", x0 - kScreenLeft);
        // Centred on the point, but not starting left of the ruler strip.
        int tx = std::max(x0 - c.textWidth(xs) / 2, kScreenLeft + 2);
        if (x0 >= right - 2) {
            tx = right - 2;
        }
        c.textOut(tx, kScreenTop - 22, xs);
        const std::string ys = strFormat("%d", y0 - kScreenTop);
        int ty = std::max(y0 - th / 2, kScreenTop + 2);
        if (y0 >= bottom - 2) {
            ty = bottom - 2;
        }
        c.textOut(kScreenLeft - 7 - c.textWidth(ys), ty, ys);
        c.textOut(x1 + 2, y1 - th - 2, strFormat("%d", k));
    }
    // Set again here because the crosshair may have left a thin grey pen.
    c.setPen(colour, size_);
    if (x0 == x1 && y0 == y1) {
        // A line of no length still leaves one dot of the pen's width.
        const int a = size_ / 2;
        // Size 5 covers two pixels on each side of the centre; size 4 covers two before it and one
        // after.
        c.fillRect(x0 - a, y0 - a, size_, size_, colour);
    } else {
        c.moveTo(x0, y0);
        c.lineTo(x1, y1);
    }
    if (style == 0 || style == 1) {
        // Comes last, so that it inverts the line or dot already drawn under it.
        c.invertCircle(x0, y0, kMarkerRadius);
    }
}

// The last coordinates stay, so the next update still reports changes against them.
void ScreenDrawModel::ModeChange(DrawMode mode, ScreenCanvas* canvas) {
    mode_ = mode;
    ClearPaths();
    if (canvas != nullptr) {
        DrawRulers(*canvas);
        ClearScreen(*canvas);
    }
}

void ScreenDrawModel::ClearPaths() {
    for (auto& p : points_) {
        p.path.clear();
        p.resetPath = false;
    }
}

void ScreenDrawModel::Clear(ScreenCanvas* canvas) {
    ClearPaths();
    DrawFrame(canvas);
}

void ScreenDrawModel::DrawFrame(ScreenCanvas* canvas) {
    const int availW = windowWidth_ - 186;
    const int availH = windowHeight_ - 35;
    // A width of 864 needs 924 and so a window width of 1110; a height of 480 needs 540 and brings
    // a window that is too low to 560. A repeated call then adds 540 - 525 - 15 = 0.
    const int needW = static_cast<int>(width_) + 60;
    const int needH = static_cast<int>(height_) + 60;
    if (availW < needW) {
        windowWidth_ += needW - availW;
    }
    if (availH < needH) {
        windowHeight_ += needH - availH - 15;
    }
    // The window size is worked out even without a canvas.
    if (canvas == nullptr) {
        return;
    }
    outlined(*canvas, kCanvasLeft, kCanvasTop, windowWidth_ - 10, windowHeight_ - 30, 3);
    ClearScreen(*canvas);
}

// Redrawing the strips also wipes the coordinate labels of the previous update.
void ScreenDrawModel::DrawRulers(ScreenCanvas& c) const {
    outlined(c, kScreenLeft, kRulerTop, kScreenLeft + static_cast<int>(width_), kScreenTop - 2, 1);
    outlined(c, kLeftRulerLeft, kScreenTop, kScreenLeft - 2, kScreenTop + static_cast<int>(height_),
             1);
}

void ScreenDrawModel::ClearScreen(ScreenCanvas& c) const {
    outlined(c, kScreenLeft, kScreenTop, kScreenLeft + static_cast<int>(width_),
             kScreenTop + static_cast<int>(height_), 1);
}

std::string ScreenDrawModel::coordinateText(uint16_t v) {
    // At least four digits: 7 gives 0007, and 65535 keeps all five, the text that is coloured red
    // below.
    return strFormat("%04d", v);
}

graph::Argb ScreenDrawModel::coordinateTextColour(std::string_view text) {
    return text == "65535" ? graph::rgb(255, 0, 0) : kBlack;
}

graph::Argb ScreenDrawModel::coordinateBackground(int k) const {
    // Only the x position decides the colour; y is not looked at.
    return xPos_[static_cast<size_t>(k)] < kPositionOff ? graph::rgb(100, 100, 255)
                                                        : graph::rgb(220, 220, 220);
}

} // namespace orvix::screen
