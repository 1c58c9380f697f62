/*
 * Keeps the typed text beside the number parsed from it, so saving writes back what was typed:
 * "0xc8" is stored as such and used as 0xC8.
 */
#include "core/settings/SlaveAddress.h"

#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsText.h"
#include "core/util/Format.h"

namespace orvix {

SlaveAddressSetting SlaveAddressSetting::decode(std::string_view text) {
    SlaveAddressSetting out;
    out.text = std::string(text);
    out.address = settingsText::leadingHex(text).value_or(0);
    return out;
}

SlaveAddressSetting SlaveAddressSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool SlaveAddressSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

// The width of 2 pads with a space: address 5 gives "Read( 5)".
std::string readCaption(std::uint32_t slaveAddress) {
    return strFormat(kReadCaptionFormat, static_cast<unsigned>(slaveAddress));
}

} // namespace orvix
