/*
 * Packs the write window's four boxes and its path into one settings string and takes them apart
 * again, so that decoding what encode wrote gives an equal setting.
 */
#include "core/flash/HexWriteSetting.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"

namespace orvix {

namespace {
bool boxAt(std::string_view text, size_t pos, bool def) {
    return pos < text.size() ? text[pos] == '1' : def;
}
constexpr size_t kPathStart = 4;
} // namespace

HexWriteSetting HexWriteSetting::decode(std::string_view text) {
    HexWriteSetting out;
    out.autoRun = boxAt(text, 0, out.autoRun);
    out.verify = boxAt(text, 1, out.verify);
    out.compileEnable = boxAt(text, 2, out.compileEnable);
    out.compilePause = boxAt(text, 3, out.compilePause);
    // A text of four characters or fewer gives an empty path, not the three blanks of a
    // default-built setting: "1000" leaves it empty, "1000   " gives the blanks.
    out.path = text.size() > kPathStart ? std::string(text.substr(kPathStart)) : std::string();
    return out;
}

std::string HexWriteSetting::encode() const {
    return strFormat("%01d%01d%01d%01d", autoRun ? 1 : 0, verify ? 1 : 0, compileEnable ? 1 : 0,
                     compilePause ? 1 : 0) +
           path;
}

HexWriteSetting HexWriteSetting::load(const SettingsStore& store) {
    return decode(store.GetSetting(kKey, kDefault));
}

bool HexWriteSetting::save(SettingsStore& store) const {
    return store.PutSetting(kKey, encode());
}

} // namespace orvix
