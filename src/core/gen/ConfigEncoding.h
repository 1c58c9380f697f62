#pragma once
// Turning the cells' texts into the items' values. Every value is checked against its item: a
// text that is no number, a noise filter that is not in the table, or a value wider than the
// item is refused with a message naming the item, so nothing half-encoded reaches an image or
// the target.
#include "core/gen/ConfigItems.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::gen {

struct ItemEncoding {
    bool ok = false;
    uint32_t value = 0;
    std::string message; // when refused, e.g. `TSENCT_VAL_MODE_0: "abc" is not a number`
};

// A "Data" cell (items 0..16): "TSnR_" noise filter, "TR…" 1, "FA…" 0, "0x…"/"0X…" hexadecimal,
// otherwise decimal. A "PORT" cell (items 17..32): the text after its first four characters,
// "N…" for none (0xFF), otherwise decimal.
ItemEncoding encodeConfigItem(int item, std::string_view text);

// The value's bytes in the item's size, high byte first.
void appendItemBytes(int item, uint32_t value, std::vector<uint8_t>& out);

struct ConfigEncoding {
    bool ok = false;
    int item = -1;       // the first refused item
    std::string message; // its message
    ConfigValues values{};
};

// Every cell, in item order; stops at the first refusal.
ConfigEncoding encodeConfigCells(const ConfigCells& cells);

} // namespace orvix::gen
