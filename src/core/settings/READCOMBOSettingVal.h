/*
 * Ties a ComboHistory to its settings key and default text, leaving the text format itself to
 * ComboHistory.
 */
#pragma once
// "READCOMBOSettingVal": the read combo's 10-slot history of the setting bar.
#include "core/settings/ComboHistory.h"

#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct READCOMBOSettingVal {
    static constexpr std::string_view kKey = "READCOMBOSettingVal";
    // Five filled slots and five holding a single blank, which makes the ten.
    static constexpr std::string_view kDefault = "80 81 82 83,2a 2b 91 92,2a 2b,2a,2B, , , , , ";

    // Decoded from the same text load() falls back to, so both start out equal.
    ComboHistory history = ComboHistory::decode(kDefault);

    static READCOMBOSettingVal decode(std::string_view text) {
        return {ComboHistory::decode(text)};
    }
    std::string encode() const { return history.encode(); }

    static READCOMBOSettingVal load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const READCOMBOSettingVal&) const = default;
};

} // namespace orvix
