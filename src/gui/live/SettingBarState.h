#pragma once
// The setting bar's command text and combo histories, free of widgets.
//
// The combo histories come from the core codecs ("READCOMBOSettingVal", "WRITECOMBOSettingVal");
// this header hands them over in a form that files using Qt can include, since Qt reserves the
// word the core type names its slot array with.
#include "core/link/ProtocolMode.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {
class SettingsStore;
}

namespace orvix::gui {

enum class ComboKind { Read, Write };

struct ComboHistory {
    static constexpr int kSlots = 10;

    std::array<std::string, kSlots> entries;

    static ComboHistory decode(std::string_view text);
    std::string encode() const;
    // Puts the edited text into `slot` (an empty text is kept as " ").
    void setSlot(int slot, std::string_view text);
    // The slot an edit goes to: the combo's current selection, else the remembered slot, else 0.
    static int editedSlot(int currentSelection, int rememberedSlot);

    static ComboHistory load(const SettingsStore& store, ComboKind kind);
    bool save(SettingsStore& store, ComboKind kind) const;
};

} // namespace orvix::gui
