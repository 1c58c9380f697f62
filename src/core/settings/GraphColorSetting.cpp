/*
 * Converts the channel colours to and from one text of fixed-width hexadecimal fields and keeps it
 * under a single settings key.
 */
#include "core/settings/GraphColorSetting.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

namespace orvix {

GraphColorSetting GraphColorSetting::decode(std::string_view text) {
    GraphColorSetting out;
    // With any other length the whole text is dropped for the defaults, while one malformed field
    // below costs only its own channel.
    if (text.size() != kTextLength) {
        return out;
    }
    for (std::size_t i = 0; i < kChannels; ++i) {
        if (const auto value = settingsText::fixedHex(text, i * kDigits, kDigits)) {
            out.colours[i] = *value & 0xFFFFFF;
        }
    }
    return out;
}

std::string GraphColorSetting::encode() const {
    std::string out;
    out.reserve(kTextLength);
    for (const std::uint32_t colour : colours) {
        // 0xFF is written as "0000FF". The mask prevents a seventh digit, which would change the
        // length that decode insists on.
        out += strFormat("%6.6X", static_cast<unsigned>(colour & 0xFFFFFF));
    }
    return out;
}

GraphColorSetting GraphColorSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool GraphColorSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
