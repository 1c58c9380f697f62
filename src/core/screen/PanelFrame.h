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

// `text` is the reply after its leading '$'. Reading stops at the first character that is not
// a hexadecimal digit (the "#OK" ending, a short reply); the rest of the frame stays 0. Values
// that would fall outside the 15 x 24 node arrays are dropped. Returns the values read.
int FrameDecode(std::string_view text, const FrameLayout& layout, NodeArray& frame);

// The leading skipped value at `index` (the virtual bridge puts its scan counter there), or -1.
int32_t SkippedValue(std::string_view text, uint32_t index);

} // namespace orvix::screen
