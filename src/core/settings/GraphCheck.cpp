/*
 * Keeps one column of graph check boxes as a text with one '0' or '1' per channel, stored under a
 * key picked by the column number.
 */
#include "core/settings/GraphCheck.h"

#include "core/settings/SettingsStore.h"

namespace orvix {

namespace {

std::string_view keyOf(int which) {
    return GraphCheckSetting::kKeys[which == 0 ? 0 : 1];
}

} // namespace

GraphCheckSetting GraphCheckSetting::decode(std::string_view text) {
    GraphCheckSetting out;
    // Stops at the shorter of the two lengths: "01" checks only the second channel, and characters
    // past the 32nd are ignored.
    for (std::size_t i = 0; i < kChannels && i < text.size(); ++i) {
        out.checked[i] = text[i] == '1';
    }
    return out;
}

std::string GraphCheckSetting::encode() const {
    std::string out;
    out.reserve(kChannels);
    for (const bool on : checked) {
        out += on ? '1' : '0';
    }
    return out;
}

GraphCheckSetting GraphCheckSetting::load(const SettingsStore& store, int which) {
    return decode(store.GetSetting(keyOf(which), kDefault));
}

bool GraphCheckSetting::save(SettingsStore& store, int which) const {
    return store.PutSetting(keyOf(which), encode());
}

} // namespace orvix
