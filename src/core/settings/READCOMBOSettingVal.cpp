/*
 * Moves the history between its single settings key and memory; an absent key decodes as the
 * default list.
 */
#include "core/settings/READCOMBOSettingVal.h"

#include "core/settings/SettingsStore.h"

namespace orvix {

READCOMBOSettingVal READCOMBOSettingVal::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool READCOMBOSettingVal::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
