#include "core/screen/VexaSetting.h"
#include "core/screen/TouchDetection.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

namespace orvix::screen {

namespace {
constexpr uint32_t kLongestHistory = 60000;
constexpr uint32_t kLengthReplacement = 1000;

// Reads `digits` hexadecimal digits at `pos`; false when they are missing or not hexadecimal.
bool field(std::string_view text, size_t& pos, size_t digits, uint32_t& out) {
    const auto v = settingsText::fixedHex(text, pos, digits);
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

std::string VexaSetting::encode() const {
    return strFormat("%02x%02x%04x%02x%04x%04x%02x%02x%04x%02x%04x%04x%02x%04x",
                     static_cast<unsigned>(data1) & 0xFF, static_cast<unsigned>(data2) & 0xFF,
                     sIndex & 0xFFFF, static_cast<unsigned>(point) & 0xFF, cut1 & 0xFFFF,
                     cut2 & 0xFFFF, static_cast<unsigned>(yCh) & 0xFF,
                     static_cast<unsigned>(xCh) & 0xFF, threshold & 0xFFFF,
                     static_cast<unsigned>(maxPoint) & 0xFF, width & 0xFFFF, height & 0xFFFF,
                     static_cast<unsigned>(sensing) & 0xFF, length & 0xFFFF);
}

VexaSetting VexaSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool VexaSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix::screen
