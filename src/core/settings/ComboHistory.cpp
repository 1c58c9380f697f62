/*
 * Converts the combo history between ten slots in memory and one text with a comma after each
 * slot. Decoding, encoding and single edits all pass slot text through the same clean-up, so the
 * separator can't turn up inside a stored slot.
 */
#include "core/settings/ComboHistory.h"

namespace orvix {

namespace {

constexpr char kSlotEnd = ',';

bool validIndex(int index) {
    return index >= 0 && index < static_cast<int>(ComboHistory::kSlots);
}

std::string slotText(std::string_view text) {
    if (text.empty()) {
        return std::string(ComboHistory::kEmptySlot);
    }
    std::string out(text);
    for (char& c : out) {
        if (c == kSlotEnd || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return out;
}

} // namespace

ComboHistory ComboHistory::decode(std::string_view text) {
    ComboHistory out;
    std::size_t slot = 0;
    // "a,,b" gives "a", " " and "b", and the loop below fills the other seven. After a final ','
    // nothing is left, so no extra slot is counted.
    while (slot < kSlots && !text.empty()) {
        const std::size_t end = text.find(kSlotEnd);
        const std::string_view piece = text.substr(0, end);
        out.entries[slot++] = slotText(piece);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    for (; slot < kSlots; ++slot) {
        out.entries[slot] = std::string(kEmptySlot);
    }
    return out;
}

std::string ComboHistory::encode() const {
    std::string out;
    for (const std::string& slot : entries) {
        // Cleaned again here because entries is public and can be filled without setSlot.
        out += slotText(slot);
        out += kSlotEnd;
    }
    return out;
}

void ComboHistory::setSlot(int index, std::string_view text) {
    if (validIndex(index)) {
        entries[static_cast<std::size_t>(index)] = slotText(text);
    }
}

int ComboHistory::editedSlot(int selection, int remembered) {
    if (validIndex(selection)) {
        return selection;
    }
    return validIndex(remembered) ? remembered : 0;
}

} // namespace orvix
