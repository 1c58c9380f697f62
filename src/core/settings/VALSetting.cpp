/*
 * Maps the five-character switch text to fields and back. Each field is decoded from its own fixed
 * position, so a bad character resets just the field it belongs to.
 */
#include "core/settings/VALSetting.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix {

namespace {

// '0' off, '1' on, anything else (or nothing) the field's default.
bool switchAt(std::string_view text, std::size_t pos, bool def) {
    if (pos >= text.size()) {
        return def;
    }
    if (text[pos] == '0') {
        return false;
    }
    if (text[pos] == '1') {
        return true;
    }
    return def;
}

} // namespace

VALSetting VALSetting::decode(std::string_view text) {
    VALSetting out;
    out.debugMessage = switchAt(text, 0, out.debugMessage);
    out.i2cDelay0 = switchAt(text, 1, out.i2cDelay0);
    // Both digits must be valid or the index keeps its default: "0105" gives 5, "01x5" gives 0 and
    // "0137" is clamped to 9.
    if (const auto chip = settingsText::fixedDecimal(text, 2, 2)) {
        out.chipModelIndex = std::min(static_cast<int>(*chip), kChipModelCount - 1);
    }
    if (const auto mode = settingsText::fixedDecimal(text, 4, 1)) {
        out.protocolMode = std::min(static_cast<int>(*mode), kProtocolModeCount - 1);
    }
    return out;
}

std::string VALSetting::encode() const {
    // The lower clamp matters because the fields are plain ints: an index of -1 is written as 00,
    // not with a sign.
    return strFormat("%d%d%02d%d", debugMessage ? 1 : 0, i2cDelay0 ? 1 : 0,
                     std::clamp(chipModelIndex, 0, kChipModelCount - 1),
                     std::clamp(protocolMode, 0, kProtocolModeCount - 1));
}

VALSetting VALSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool VALSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
