#include "core/settings/SettingsModel.h"

#include "core/settings/Credential.h"
#include "core/settings/GraphCheck.h"
#include "core/settings/I2CReadByteNo.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SlaveAddress.h"
#include "core/settings/VALSetting.h"

namespace orvix {

SettingsModel LoadSettings(SettingsStore& store) {
    SettingsModel model;

    // 1. A file of another version (or without a stamp, read as "V0") is discarded once,
    // every key with it. A file that cannot be read at all is no file of another version: it
    // stays as it is, the defaults serve this run, and nothing is written until a setting
    // changes.
    if (const std::optional<std::string> problem = store.readProblem()) {
        model.loadNotice = *problem + std::string(kSettingsUnreadableNote);
        store.setFirstWriteKeys({{std::string(kVersionKey), std::string(kVersionStamp)}});
    } else {
        if (store.GetSetting(kVersionKey, kVersionAbsent) != kVersionStamp) {
            store.RemoveFile();
        }
        store.PutSetting(kVersionKey, kVersionStamp);
    }

    // 2. Channel colours.
    model.channelColours = GraphColorSetting::load(store).colours;

    // 3. Access level remembered from the last password entered.
    model.accessLevel = LoadAccessLevel(store);

    // 4. Slave address and the "Read" caption showing it.
    model.slaveAddress = SlaveAddressSetting::load(store).address;
    model.readCaption = readCaption(model.slaveAddress);

    // 5. Bytes per read address.
    model.i2cReadByteCount = I2CReadByteNoSetting::load(store).count;

    // 6. Graph check boxes.
    for (int which = 0; which < 2; ++which) {
        model.graphCheck[static_cast<std::size_t>(which)] =
            GraphCheckSetting::load(store, which).checked;
    }

    // 7. Tool-setting switches.
    const VALSetting switches = VALSetting::load(store);
    model.debugMessage = switches.debugMessage;
    model.i2cDelay0 = switches.i2cDelay0;
    model.i2cDelay0Applied = switches.i2cDelay0;
    model.chipModelIndex = switches.chipModelIndex;
    model.protocolMode = switches.protocolMode;

    // 8. Full-scale values.
    model.fullScale = ProgressRangeSetting::load(store).fullScale;
    return model;
}

} // namespace orvix
