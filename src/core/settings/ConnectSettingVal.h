#pragma once
// "ConnectSettingVal": the setting bar's connection state as 14 lower-case hexadecimal digits:
// port index "%02x", device index "%02x", "Read" state "%02x", read slot "%02x", write slot
// "%02x", shift "%04x".
#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct ConnectSettingVal {
    static constexpr std::string_view kKey = "ConnectSettingVal";
    // Device index 4 selects no device, which opens the port at 57600 baud.
    static constexpr std::string_view kDefault = "00040100000000";
    static constexpr int kSlots = 10;
    static constexpr int kMaxShift = 2047;

    int portIndex = 0;   // combo index; -1 (nothing selected) is stored as 0
    int deviceIndex = 4; // combo index; -1 is stored as 0
    bool read = true;    // "Read" check box
    int readSlot = 0;    // 0..9
    int writeSlot = 0;   // 0..9
    int shift = 0;       // 0..2047 bytes dropped from each reply

    // A short or malformed field takes its default. A slot outside 0..9 becomes 0, as the combos
    // do with a remembered slot; a shift above 2047 becomes 0, since the shift field accepts
    // only 0..2047 and a larger shift would drop more than a whole reply.
    static ConnectSettingVal decode(std::string_view text);
    // Negative values are stored as 0; values wider than their field are stored as the field's
    // largest value, so the text always keeps its 14 digits.
    std::string encode() const;

    static ConnectSettingVal load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const ConnectSettingVal&) const = default;
};

} // namespace orvix
