#pragma once
// Decoding one polled panel frame: after sIndex skipped values, four hexadecimal digits (high
// byte first) per node. Mutual sensing fills the matrix row by row, X CH values a row; self
// sensing carries X CH values in row 0 and then one value per Y electrode in column 0.
#include "core/screen/TouchDetection.h"
#include "core/screen/VexaSetting.h"

#include <string_view>

namespace orvix::screen {

struct FrameLayout {
    uint32_t sIndex = 1;
    int xCh = 19;
    int yCh = 11; // the working count
    Sensing sensing = Sensing::Mutual;

    static FrameLayout of(const VexaSetting& s) {
        return {s.sIndex, s.xCh, s.workingYCh(), s.sensing};
    }
};

// Values a whole frame of this layout carries, the skipped ones included.
int FrameValueCount(const FrameLayout& layout);

enum class FrameFault {
    None,
    WrongCount, // fewer or more values than the layout carries
    NotHex,     // a character that is not a hexadecimal digit before the ending
};
// Whether `text` (the reply after its '$') is a whole frame of the layout: nothing but
// hexadecimal digits up to its "#" ending (or the end of the text), four for each value, and
// exactly FrameValueCount values. A frame that fails is never decoded for the detection: a short
// one would leave nodes at 0, and a zero baseline node reads as a touch in every later frame.
FrameFault FrameCheck(std::string_view text, const FrameLayout& layout);

// `text` is the reply after its leading '$'. Reading stops at the first character that is not
// a hexadecimal digit (the "#OK" ending, a short reply); the rest of the frame stays 0. Values
// that would fall outside the 15 x 24 node arrays are dropped. Returns the values read.
int FrameDecode(std::string_view text, const FrameLayout& layout, NodeArray& frame);

// The leading skipped value at `index` (the virtual bridge puts its scan counter there), or -1.
int32_t SkippedValue(std::string_view text, uint32_t index);

} // namespace orvix::screen
