/*
 * Converts the panel test's settings between three forms: the stored string of fixed-width
 * hexadecimal fields, the members, and the text cells of an editable row. load and save pass
 * through decode and encode, which must agree on the order and width of the fields because the
 * string has no separators. decode accepts any text and falls back field by field, whereas withRow
 * can refuse an edit as a whole and works on a copy, leaving the current setting as it was.
 */
#include "core/screen/VexaSetting.h"
#include "core/screen/TouchDetection.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

namespace orvix::screen {

namespace {
// A longer length is not cut to this limit but replaced by kLengthReplacement.
constexpr uint32_t kLongestHistory = 60000;
constexpr uint32_t kLengthReplacement = 1000;
constexpr uint32_t kEditedRangeReplacement = 800;
// The most that the four hexadecimal digits of the stored threshold can hold.
constexpr uint32_t kLargestThreshold = 0xFFFF;

// A typed cell as a decimal number: blanks around digits; anything else (or too large) reads as
// 0, as the row always read it.
uint32_t cellNumber(std::string_view text) {
    const size_t from = text.find_first_not_of(' ');
    if (from == std::string_view::npos) {
        return 0;
    }
    text = text.substr(from, text.find_last_not_of(' ') - from + 1);
    uint64_t v = 0;
    for (const char c : text) {
        const int d = settingsText::decimalDigit(c);
        if (d < 0) {
            return 0;
        }
        v = v * 10 + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and cannot overflow 64 bits.
        if (v > UINT32_MAX) {
            return 0;
        }
    }
    return static_cast<uint32_t>(v);
}

// Reads `digits` hexadecimal digits at `pos`; false when they are missing or not hexadecimal.
bool field(std::string_view text, size_t& pos, size_t digits, uint32_t& out) {
    const auto v = settingsText::fixedHex(text, pos, digits);
    // The position advances even when the digits are unreadable, so one bad field does not shift
    // those after it, and out keeps its former value.
    pos += digits;
    if (v) {
        out = *v;
    }
    return v.has_value();
}
} // namespace

VexaSetting VexaSetting::decode(std::string_view text) {
    VexaSetting s;
    size_t pos = 0;
    uint32_t v = 0;
    // field has to come first in the condition, as it moves pos on. An index without a node array
    // leaves the default in place.
    if (field(text, pos, 2, v) && v < kNodeArrayCount) {
        s.data1 = static_cast<int>(v);
    }
    if (field(text, pos, 2, v) && v < kNodeArrayCount) {
        s.data2 = static_cast<int>(v);
    }
    field(text, pos, 4, s.sIndex);
    if (field(text, pos, 2, v)) {
        s.point = v <= 2 ? static_cast<PointSource>(v) : PointSource::None;
    }
    field(text, pos, 4, s.cut1);
    field(text, pos, 4, s.cut2);
    if (field(text, pos, 2, v)) {
        // From here on a stored 0 stands for the default of the field, not for a count or range of
        // zero.
        s.yCh = v == 0 ? 11 : static_cast<int>(v);
    }
    if (field(text, pos, 2, v)) {
        s.xCh = v == 0 ? 19 : static_cast<int>(v);
    }
    if (field(text, pos, 4, v)) {
        s.threshold = v == 0 ? 100 : v;
    }
    if (field(text, pos, 2, v)) {
        s.maxPoint = v == 0 ? 1 : static_cast<int>(v);
    }
    if (field(text, pos, 4, v)) {
        s.width = v == 0 ? 800 : v;
    }
    if (field(text, pos, 4, v)) {
        s.height = v == 0 ? 480 : v;
    }
    if (field(text, pos, 2, v)) {
        s.sensing = v == 1 ? Sensing::Self : Sensing::Mutual;
    }
    if (field(text, pos, 4, v)) {
        s.length = (v == 0 || v > kLongestHistory) ? kLengthReplacement : v;
    }
    return s;
}

// The masks keep every field at its exact width, since the format widths are only minimums and a
// longer number would push all later fields out of place.
std::string VexaSetting::encode() const {
    return strFormat("%02x%02x%04x%02x%04x%04x%02x%02x%04x%02x%04x%04x%02x%04x",
                     static_cast<unsigned>(data1) & 0xFF, static_cast<unsigned>(data2) & 0xFF,
                     sIndex & 0xFFFF, static_cast<unsigned>(point) & 0xFF, cut1 & 0xFFFF,
                     cut2 & 0xFFFF, static_cast<unsigned>(yCh) & 0xFF,
                     static_cast<unsigned>(xCh) & 0xFF, threshold & 0xFFFF,
                     static_cast<unsigned>(maxPoint) & 0xFF, width & 0xFFFF, height & 0xFFFF,
                     static_cast<unsigned>(sensing) & 0xFF, length & 0xFFFF);
}

VexaRowEdit VexaSetting::withRow(const VexaRow& row) const {
    VexaRowEdit edit{*this, {}};
    VexaSetting& s = edit.setting;
    // The threshold is tested before anything else is taken over, so a refused row changes
    // nothing. Empty or non-numeric text reads as 0 and is refused as well.
    const uint32_t threshold = cellNumber(row[kThreshod]);
    if (threshold == 0 || threshold > kLargestThreshold) {
        edit.setting = *this;
        edit.refused = kThresholdRefused;
        return edit;
    }
    for (int i = 0; i < kNodeArrayCount; ++i) {
        // A name that matches no array keeps the present choice.
        if (row[kData1] == kNodeArrayNames[static_cast<size_t>(i)]) {
            s.data1 = i;
        }
        if (row[kData2] == kNodeArrayNames[static_cast<size_t>(i)]) {
            s.data2 = i;
        }
    }
    s.sIndex = cellNumber(row[kSIndex]);
    // Text other than the two names selects Chip, while an unknown stored code becomes None in
    // decode.
    s.point = row[kPoint] == "None"   ? PointSource::None
              : row[kPoint] == "This" ? PointSource::This
                                      : PointSource::Chip;
    s.cut1 = cellNumber(row[kCut1]);
    s.cut2 = cellNumber(row[kCut2]);
    // The row shows and stores the configured Y count; self sensing adds its one when working.
    s.yCh = static_cast<int>(cellNumber(row[kYCh]));
    s.xCh = static_cast<int>(cellNumber(row[kXCh]));
    s.threshold = threshold;
    s.maxPoint = static_cast<int>(cellNumber(row[kMaxPoint]));
    const uint32_t width = cellNumber(row[kWidth]);
    const uint32_t height = cellNumber(row[kHeight]);
    // A cleared or unreadable range becomes 800 for both axes here; decode uses 480 for a stored
    // height of 0.
    s.width = width == 0 ? kEditedRangeReplacement : width;
    s.height = height == 0 ? kEditedRangeReplacement : height;
    s.sensing = row[kSensing] == "Self" ? Sensing::Self : Sensing::Mutual;
    const uint32_t length = cellNumber(row[kLength]);
    s.length = length > kLongestHistory ? kLengthReplacement : length;
    return edit;
}

// There is no failure to report: whatever text comes back, unreadable fields end up at their
// initial values.
VexaSetting VexaSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool VexaSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix::screen
