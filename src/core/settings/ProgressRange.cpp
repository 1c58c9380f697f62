/*
 * Converts 32 full-scale values to and from fixed-width hexadecimal text, where a channel is found
 * by its position alone, so a damaged group leaves the others readable.
 */
#include "core/settings/ProgressRange.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

#include <algorithm>

namespace orvix {

ProgressRangeSetting ProgressRangeSetting::decode(std::string_view text) {
    ProgressRangeSetting out;
    for (std::size_t i = 0; i < kChannels; ++i) {
        const auto high = settingsText::fixedHex(text, i * kDigits, 2);
        const auto low = settingsText::fixedHex(text, i * kDigits + 2, 2);
        // Both halves must parse, or the default stays. "EA60" gives 234 and 96, and 234 * 256 +
        // 96 = 60000.
        if (high && low) {
            out.fullScale[i] = *high * 256 + *low;
        }
    }
    return out;
}

std::string ProgressRangeSetting::encode() const {
    std::string out;
    out.reserve(kChannels * kDigits);
    for (const std::uint32_t value : fullScale) {
        out += strFormat("%04X", static_cast<unsigned>(std::min<std::uint32_t>(value, 0xFFFF)));
    }
    return out;
}

ProgressRangeSetting ProgressRangeSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool ProgressRangeSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
