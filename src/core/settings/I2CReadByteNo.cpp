/*
 * Turns the stored text into a byte count from 1 to 32 and back, clamping in both directions so an
 * edited file and a stray field value meet the same limits.
 */
#include "core/settings/I2CReadByteNo.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix {

I2CReadByteNoSetting I2CReadByteNoSetting::decode(std::string_view text) {
    I2CReadByteNoSetting out;
    if (const auto value = settingsText::leadingDecimal(text)) {
        // Clamped while still unsigned, then cast: "0" gives 1, "99" gives 32.
        out.count = static_cast<int>(std::clamp<std::uint32_t>(
            *value, static_cast<std::uint32_t>(kMinCount), static_cast<std::uint32_t>(kMaxCount)));
    }
    return out;
}

std::string I2CReadByteNoSetting::encode() const {
    return strFormat("%d", std::clamp(count, kMinCount, kMaxCount));
}

I2CReadByteNoSetting I2CReadByteNoSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool I2CReadByteNoSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
