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
        out.setSlot(i, h.entries[static_cast<size_t>(i)]);
    }
    return out;
}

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

namespace {
bool isPairChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
uint32_t nibble(char c) {
    return c <= '9' ? static_cast<uint32_t>(c - '0') : 10u + (c - 'a');
}
} // namespace

std::string buildWriteCommand(std::string_view text, ProtocolMode mode, uint32_t slaveAddress) {
    constexpr size_t kMaxBytes = 5;
    std::vector<uint32_t> bytes;
    for (size_t i = 0; i + 1 < text.size() && bytes.size() < kMaxBytes;) {
        if (isPairChar(text[i]) && isPairChar(text[i + 1])) {
            bytes.push_back(nibble(text[i]) << 4 | nibble(text[i + 1]));
            i += 2;
        } else {
            ++i;
        }
    }
    if (bytes.empty()) {
        return {};
    }
    switch (mode) {
    case ProtocolMode::Bit10:
        return cmdWrite10(slaveAddress & 0xFF, bytes);
    case ProtocolMode::Bit7:
        return cmdWrite7(slaveAddress & 0xFF, bytes);
    default:
        return {};
    }
}

} // namespace orvix::gui
