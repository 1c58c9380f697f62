/*
 * Converts the connection state to and from a text of fixed-position hexadecimal fields, and loads
 * or saves it under one settings key. Each field is read at its own offset, so a malformed one
 * doesn't disturb the others.
 */
#include "core/settings/ConnectSettingVal.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix {

namespace {

int field(std::string_view text, std::size_t pos, std::size_t width, int def) {
    const auto value = settingsText::fixedHex(text, pos, width);
    return value ? static_cast<int>(*value) : def;
}

int slotOrZero(int slot) {
    return (slot >= 0 && slot < ConnectSettingVal::kSlots) ? slot : 0;
}

// Clamping comes before the cast: -1 cast directly would print as eight digits and push every
// later field out of place.
unsigned stored(int value, int max) {
    return static_cast<unsigned>(std::clamp(value, 0, max));
}

} // namespace

ConnectSettingVal ConnectSettingVal::decode(std::string_view text) {
    ConnectSettingVal out;
    out.portIndex = field(text, 0, 2, out.portIndex);
    out.deviceIndex = field(text, 2, 2, out.deviceIndex);
    out.read = field(text, 4, 2, out.read ? 1 : 0) != 0;
    out.readSlot = slotOrZero(field(text, 6, 2, out.readSlot));
    out.writeSlot = slotOrZero(field(text, 8, 2, out.writeSlot));
    // Four digits can hold up to 65535, so the range needs its own check: "07ff" stays 2047, while
    // "0800" is 2048 and becomes 0.
    const int shift = field(text, 10, 4, out.shift);
    out.shift = shift <= kMaxShift ? shift : 0;
    return out;
}

std::string ConnectSettingVal::encode() const {
    return strFormat("%02x%02x%02x%02x%02x%04x", stored(portIndex, 0xFF), stored(deviceIndex, 0xFF),
                     read ? 1u : 0u, stored(readSlot, 0xFF), stored(writeSlot, 0xFF),
                     stored(shift, 0xFFFF));
}

ConnectSettingVal ConnectSettingVal::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool ConnectSettingVal::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
