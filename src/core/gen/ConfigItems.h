#pragma once
// The touch firmware's configuration items: one fixed table of 33 entries that every output of
// the configuration generator reads (the HEX image's configuration area, .con files, the
// generated Configuration.h, the writes into the running target).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvix::gen {

struct ConfigItem {
    const char* name;           // column "Var"/"TS CH" and the key in .con files
    const char* defaultText;    // initial "Data"/"PORT" cell
    const char* description;    // column "Comment"
    const char* definitionName; // macro written to Configuration.h
    uint16_t flash;             // shown only: the area layout decides where bytes go
    int size;                   // 1 or 2 bytes, in the image and in RAM
    uint8_t ram;                // target register Write(I2C) writes
};

inline constexpr int kConfigItemCount = 33;
// The three lists of the window: items 0..16 ("Data"), touch channels 17..24 and LED channels
// 25..32 ("PORT").
inline constexpr int kFirstTouchPort = 17;
inline constexpr int kFirstLedPort = 25;
inline constexpr int kPortsPerList = 8;
inline constexpr int kMagicCodeItem = 16;
inline constexpr uint8_t kMagicCodeRegister = 0x4A;
inline constexpr uint32_t kMagicCodeInitialValue = 0xAA;

extern const std::array<ConfigItem, kConfigItemCount> kConfigItems;

// The text of every editable cell, indexed by item.
using ConfigCells = std::array<std::string, kConfigItemCount>;
// Every item's encoded value, indexed by item.
using ConfigValues = std::array<uint32_t, kConfigItemCount>;

ConfigCells defaultConfigCells();
// 0 everywhere but 0xAA for MAGIC_CODE: what the target gets before the first apply.
ConfigValues initialConfigValues();

inline constexpr bool isPortItem(int item) {
    return item >= kFirstTouchPort && item < kConfigItemCount;
}

// A channel row is in use (drawn red) while its index in its list is below the list's count:
// TS_CH_NUM for touch channels, LED_CH_NUM for LED channels, each read as a decimal number.
bool portInUse(const ConfigCells& cells, int item);

// A cell's text goes into .con lines and Configuration.h as it stands, where a control character
// would end the line (or hide inside it): such a text is refused. The message names the item and
// the character, e.g. `TS_CH_NUM: the value holds a control character (0x0A)`; nullopt when the
// text is fine.
std::optional<std::string> cellTextRefusal(int item, std::string_view text);
// The first refused cell: its item and message.
struct CellRefusal {
    int item = -1;
    std::string message;
};
std::optional<CellRefusal> cellsRefusal(const ConfigCells& cells);

// Exact, case-sensitive lookup of a name, item list first, then touch then LED channels.
std::optional<int> configItemByName(std::string_view name);

// The noise-filter register table that encodes "TS0R_" .. "TS7R_".
struct NoiseFilter {
    const char* text;
    uint8_t value;
};
extern const std::array<NoiseFilter, 8> kNoiseFilters;

// The texts a drop-down cell offers; empty for a free-text cell.
std::span<const char* const> configChoices(int item);

// The flash and RAM columns, "0x%04X".
std::string configFlashText(int item);
std::string configRamText(int item);

} // namespace orvix::gen
