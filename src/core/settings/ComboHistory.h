#pragma once
// The 10-slot history of the setting bar's read and write combos, stored as the slots one
// after the other, each followed by ',' (an empty slot is stored as " ").
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvix {

struct ComboHistory {
    static constexpr std::size_t kSlots = 10;
    static constexpr std::string_view kEmptySlot = " ";
    using Slots = std::array<std::string, kSlots>;

    Slots entries;

    // Splits at ','. Slots beyond the tenth are dropped; missing and empty slots become " ".
    // A last piece without its ',' (a value cut at 255 characters) still counts as a slot.
    static ComboHistory decode(std::string_view text);
    // A ',' or line break inside a slot would split it in two on the next start and shift every
    // slot after it, so each becomes a blank (which the command builders skip like ',').
    std::string encode() const;

    // Puts `text` into slot `index` (ignored outside 0..9); an empty text becomes " ".
    void setSlot(int index, std::string_view text);

    // The slot an edit goes to: the combo's selection, else the remembered slot, which is taken
    // as 0 when it is outside 0..9.
    static int editedSlot(int selection, int remembered);

    bool operator==(const ComboHistory&) const = default;
};

} // namespace orvix
