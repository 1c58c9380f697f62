/*
 * Turns the hexadecimal text of a polled frame into the node matrix. FrameCheck and FrameDecode
 * take their sizes from the same layout helpers, so a text that passes the check holds exactly the
 * values the decoder reads. FrameDecode accepts a short text, so a caller that needs a whole frame
 * runs FrameCheck first.
 */
#include "core/screen/PanelFrame.h"
#include "core/settings/SettingsText.h"

#include <algorithm>

namespace orvix::screen {

namespace {
constexpr size_t kDigitsPerValue = 4;

// The four-digit value at `pos`, or -1.
int32_t valueAt(std::string_view text, size_t pos) {
    const auto v = settingsText::fixedHex(text, pos, kDigitsPerValue);
    return v ? static_cast<int32_t>(*v) : -1;
}
} // namespace

namespace {
int clampedXCh(const FrameLayout& layout) {
    return std::clamp(layout.xCh, 1, kMaxColumns);
}
int nodeValues(const FrameLayout& layout) {
    const int xCh = clampedXCh(layout);
    // Only the lower bound is held here: rows beyond the arrays still count as values, and
    // FrameDecode skips storing them.
    const int yCh = std::max(layout.yCh, 1);
    return layout.sensing == Sensing::Self ? xCh + yCh : xCh * yCh;
}
} // namespace

int FrameValueCount(const FrameLayout& layout) {
    return static_cast<int>(layout.sIndex) + nodeValues(layout);
}

FrameFault FrameCheck(std::string_view text, const FrameLayout& layout) {
    const std::string_view data = text.substr(0, text.find('#'));
    for (const char c : data) {
        if (settingsText::hexDigit(c) < 0) {
            return FrameFault::NotHex;
        }
    }
    // The default layout gives 1 + 19 x 11 = 210 values, so 840 characters.
    const size_t want = static_cast<size_t>(FrameValueCount(layout)) * kDigitsPerValue;
    return data.size() == want ? FrameFault::None : FrameFault::WrongCount;
}

int FrameDecode(std::string_view text, const FrameLayout& layout, NodeArray& frame) {
    frame = NodeArray{};
    const int xCh = clampedXCh(layout);
    size_t pos = static_cast<size_t>(layout.sIndex) * kDigitsPerValue;
    const bool self = layout.sensing == Sensing::Self;
    const int total = nodeValues(layout);
    int read = 0;
    for (int i = 0; i < total; ++i, pos += kDigitsPerValue) {
        const int32_t v = valueAt(text, pos);
        if (v < 0) {
            break;
        }
        int row = i / xCh;
        int column = i % xCh;
        // In self sensing with xCh 19, value 19 goes to row 1 and value 20 to row 2, both in
        // column 0.
        if (self && i >= xCh) {
            row = 1 + (i - xCh);
            column = 0;
        }
        if (row < kMaxRows) {
            frame[static_cast<size_t>(row)][static_cast<size_t>(column)] = static_cast<uint32_t>(v);
        }
        ++read;
    }
    return read;
}

int32_t SkippedValue(std::string_view text, uint32_t index) {
    return valueAt(text, static_cast<size_t>(index) * kDigitsPerValue);
}

} // namespace orvix::screen
