/*
 * Wraps one ComboHistory as a setting and leaves the conversion to and from the stored text to the
 * history's own codec.
 */
#pragma once
// "WRITECOMBOSettingVal": the write combo's 10-slot history of the setting bar.
#include "core/settings/ComboHistory.h"

#include <string>
#include <string_view>

namespace orvix {

class SettingsStore;

struct WRITECOMBOSettingVal {
    static constexpr std::string_view kKey = "WRITECOMBOSettingVal";
    static constexpr std::string_view kDefault = "20 01,C1 81, , , , , , , , ";

    // Decoding the default text here makes a fresh object match one loaded while the key is
    // absent.
    ComboHistory history = ComboHistory::decode(kDefault);

    static WRITECOMBOSettingVal decode(std::string_view text) {
        return {ComboHistory::decode(text)};
    }
    std::string encode() const { return history.encode(); }

    static WRITECOMBOSettingVal load(const SettingsStore& store);
    bool save(SettingsStore& store) const;

    bool operator==(const WRITECOMBOSettingVal&) const = default;
};

} // namespace orvix
