// The settings file as the application reads it: any bytes as Orvix.ini, then every window's
// loader and the start-up loader through the store, as the program runs them. Each key's decoder
// also takes the stored value straight, and whatever it decodes must encode to a value that
// decodes to the same setting again (what is saved comes back as it was).
#include "FuzzFile.h"

#include "core/flash/HexWriteSetting.h"
#include "core/flash/IspFunctionFlow.h"
#include "core/gen/ConfigOgm.h"
#include "core/graph/GraphSettings.h"
#include "core/screen/VexaSetting.h"
#include "core/settings/ComboHistory.h"
#include "core/settings/ConnectSettingVal.h"
#include "core/settings/GraphCheck.h"
#include "core/settings/GraphColorSetting.h"
#include "core/settings/I2CReadByteNo.h"
#include "core/settings/ProgressRange.h"
#include "core/settings/READCOMBOSettingVal.h"
#include "core/settings/SettingsModel.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SlaveAddress.h"
#include "core/settings/VALSetting.h"
#include "core/settings/WRITECOMBOSettingVal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace orvix;

// decode(encode(decode(v))) == decode(v).
template <class T> void stable(std::string_view value) {
    const T once = T::decode(value);
    const T twice = T::decode(once.encode());
    if (!(once == twice)) {
        std::abort();
    }
}

void decoders(std::string_view v) {
    stable<VALSetting>(v);
    stable<SlaveAddressSetting>(v);
    stable<ConnectSettingVal>(v);
    stable<ProgressRangeSetting>(v);
    stable<ComboHistory>(v);
    stable<READCOMBOSettingVal>(v);
    stable<WRITECOMBOSettingVal>(v);
    stable<GraphColorSetting>(v);
    stable<GraphCheckSetting>(v);
    stable<I2CReadByteNoSetting>(v);
    stable<HexWriteSetting>(v);
    stable<screen::VexaSetting>(v);
    const auto graph = graph::decodeGraphSettingVal(v);
    (void)graph::decodeGraphSettingVal(graph::encodeGraphSettingVal(graph));
    const auto add = graph::decodeGraphAddSetting(v);
    (void)graph::decodeGraphAddSetting(graph::encodeGraphAddSetting(add));
    (void)parseIspSetting(v);
    (void)gen::validOgmSlaveText(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    decoders(text);

    SettingsStore store(fuzz::writeScratch("Orvix.ini", text));
    // The windows' loaders, as each window runs its own when it opens.
    for (const std::string_view key :
         {VALSetting::kKey, SlaveAddressSetting::kKey, ConnectSettingVal::kKey,
          ProgressRangeSetting::kKey, READCOMBOSettingVal::kKey, WRITECOMBOSettingVal::kKey,
          GraphColorSetting::kKey, I2CReadByteNoSetting::kKey, HexWriteSetting::kKey,
          screen::VexaSetting::kKey, std::string_view(graph::kGraphSettingKey),
          std::string_view(graph::kGraphAddSettingKey), std::string_view(kIspSettingKey)}) {
        decoders(store.GetSetting(key, ""));
    }
    (void)GraphCheckSetting::load(store, 0);
    (void)GraphCheckSetting::load(store, 1);
    (void)HexWriteSetting::load(store);
    (void)screen::VexaSetting::load(store);
    (void)gen::loadOgmSlaveText(store);
    // The start-up loader last: a file of another version is replaced by it.
    const SettingsModel model = LoadSettings(store);
    if (model.accessLevel < 0 || model.accessLevel > 2 || model.chipModelIndex < 0 ||
        model.chipModelIndex > 9 || model.protocolMode < 0 || model.protocolMode > 4) {
        std::abort();
    }
    return 0;
}
