/*
 * Loads and saves the history as one text value; an absent key is decoded from the default text.
 */
#include "core/settings/WRITECOMBOSettingVal.h"

#include "core/settings/SettingsStore.h"

namespace orvix {

WRITECOMBOSettingVal WRITECOMBOSettingVal::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool WRITECOMBOSettingVal::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
