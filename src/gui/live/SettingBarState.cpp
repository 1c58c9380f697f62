/*
 * Converts between the GUI's combo history and the core type of the same name, so that the slot
 * rule and the stored format stay in the core. Each operation copies the slots into a core object
 * or out of one and lets that object do the work. The combo kind picks which of the two settings
 * is loaded or saved.
 */
#include "gui/live/SettingBarState.h"
#include "core/link/BridgeCommands.h"
#include "core/settings/ComboHistory.h"
#include "core/settings/READCOMBOSettingVal.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/WRITECOMBOSettingVal.h"

#include <vector>

namespace orvix::gui {

namespace {

ComboHistory fromCore(const orvix::ComboHistory& h) {
    ComboHistory out;
    for (int i = 0; i < ComboHistory::kSlots; ++i) {
        out.entries[static_cast<size_t>(i)] = h.entries[static_cast<size_t>(i)];
    }
    return out;
}

orvix::ComboHistory toCore(const ComboHistory& h) {
    orvix::ComboHistory out;
    for (int i = 0; i < ComboHistory::kSlots; ++i) {
        // Goes through the core's setSlot, so text placed directly in `entries` meets the same
        // rule as an edit before it is encoded or saved.
        out.setSlot(i, h.entries[static_cast<size_t>(i)]);
    }
    return out;
}

// Both converters loop up to the GUI's count, so a differing core count would drop slots or index
// past the end.
static_assert(ComboHistory::kSlots == static_cast<int>(orvix::ComboHistory::kSlots));

} // namespace

ComboHistory ComboHistory::decode(std::string_view text) {
    return fromCore(orvix::ComboHistory::decode(text));
}

std::string ComboHistory::encode() const {
    return toCore(*this).encode();
}

void ComboHistory::setSlot(int slot, std::string_view text) {
    orvix::ComboHistory h = toCore(*this);
    h.setSlot(slot, text);
    *this = fromCore(h);
}

int ComboHistory::editedSlot(int currentSelection, int rememberedSlot) {
    return orvix::ComboHistory::editedSlot(currentSelection, rememberedSlot);
}

ComboHistory ComboHistory::load(const SettingsStore& store, ComboKind kind) {
    return kind == ComboKind::Read ? fromCore(READCOMBOSettingVal::load(store).history)
                                   : fromCore(WRITECOMBOSettingVal::load(store).history);
}

bool ComboHistory::save(SettingsStore& store, ComboKind kind) const {
    if (kind == ComboKind::Read) {
        return READCOMBOSettingVal{toCore(*this)}.save(store);
    }
    return WRITECOMBOSettingVal{toCore(*this)}.save(store);
}

} // namespace orvix::gui
