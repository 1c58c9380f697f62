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

// The write command of the write combo text: byte pairs as the poll command reads them (digits
// and lower-case a-f), at most 5; in 10BIT "$ZQ10wbit,…#ZQ", in 7BIT "$ZQ7wbit,…#OK", else (and
// when the text holds no byte) the empty text, which sends nothing.
std::string buildWriteCommand(std::string_view writeText, ProtocolMode mode,
                              std::uint32_t slaveAddress);

} // namespace orvix::gui
