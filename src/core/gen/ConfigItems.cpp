/*
 * Holds the fixed configuration table and the small rules that read it: default texts, start
 * values, drop-down choices, address columns and the check on cell text. An item's index is its
 * identity throughout, since cells, values and the table are parallel arrays, so a number from
 * configItemByName can index all of them. Cells 0 and 1 hold the channel counts that portInUse
 * compares with a channel's place in its list. Nothing here changes shared state; the tables are
 * constant and the functions work on what they are given.
 */
#include "core/gen/ConfigItems.h"

#include "core/util/Format.h"

#include <cctype>

namespace orvix::gen {

// The order of rows is part of the contract: configChoices switches on raw indexes, portInUse
// reads rows 0 and 1, and kMagicCodeItem, kFirstTouchPort and kFirstLedPort name rows 16, 17 and
// 25. Moving a row means changing those too. A two-byte item also takes the register after its
// own, so CH0_MAX covers 0x68 and 0x69 and CH1_MAX starts at 0x6A.
const std::array<ConfigItem, kConfigItemCount> kConfigItems = {{
    {"TS_CH_NUM", "8", "Touch Channel Count", "CON_TS_CH_NUM", 0x3C00, 1, 0x47},
    {"LED_CH_NUM", "8", "LED Channel Count", "CON_LED_CH_NUM", 0x3C01, 1, 0x48},
    {"SENSING_ADD_CNT_MAX", "7", "Sensing Add Count", "CON_SENSING_ADD_CNT_MAX", 0x3C02, 1, 0x49},
    {"TS_SR_DEFULT_MODE_0", "TS2R_", "H/W Noise filter", "CON_TS_SR_DEFULT_MODE_0", 0x3C03, 1,
     0xA7},
    {"TSENCT_VAL_MODE_0", "100", "Sensing Count", "CON_TSENCT_VAL_MODE_0", 0x3C04, 2, 0xA5},
    {"I2C_SLAVE_ID", "0xC8", "10bit I2C Slave Address", "CON_I2C_SLAVE_ID", 0x3C06, 1, 0x46},
    {"LED_LOW_DRIVING", "FALSE", "LED driving control", "CON_LED_LOW_DRIVING", 0x3C07, 1, 0x4B},
    {"LED_LOW_PWM", "FALSE", "LED PWM control", "CON_LED_PWM", 0x3C08, 1, 0x4C},
    {"CH0_MAX", "300", "TS_CH 0 Threshold", "CON_CH0_MAX", 0x3C10, 2, 0x68},
    {"CH1_MAX", "300", "TS_CH 1 Threshold", "CON_CH1_MAX", 0x3C12, 2, 0x6A},
    {"CH2_MAX", "300", "TS_CH 2 Threshold", "CON_CH2_MAX", 0x3C14, 2, 0x6C},
    {"CH3_MAX", "300", "TS_CH 3 Threshold", "CON_CH3_MAX", 0x3C16, 2, 0x6E},
    {"CH4_MAX", "300", "TS_CH 4 Threshold", "CON_CH4_MAX", 0x3C18, 2, 0x70},
    {"CH5_MAX", "300", "TS_CH 5 Threshold", "CON_CH5_MAX", 0x3C1A, 2, 0x72},
    {"CH6_MAX", "300", "TS_CH 6 Threshold", "CON_CH6_MAX", 0x3C1C, 2, 0x74},
    {"CH7_MAX", "300", "TS_CH 7 Threshold", "CON_CH7_MAX", 0x3C1E, 2, 0x76},
    {"MAGIC_CODE", "0xAA", " ", "CON_MAGIC_CODE", 0x3C30, 1, 0x4A},
    {"TS_CH0", "T S_0", " ", "CON_TS_CH0", 0x3C20, 1, 0x50},
    {"TS_CH1", "T S_1", " ", "CON_TS_CH1", 0x3C21, 1, 0x51},
    {"TS_CH2", "T S_2", " ", "CON_TS_CH2", 0x3C22, 1, 0x52},
    {"TS_CH3", "T S_3", " ", "CON_TS_CH3", 0x3C23, 1, 0x53},
    {"TS_CH4", "T S_4", " ", "CON_TS_CH4", 0x3C24, 1, 0x54},
    {"TS_CH5", "T S_5", " ", "CON_TS_CH5", 0x3C25, 1, 0x55},
    {"TS_CH6", "T S_6", " ", "CON_TS_CH6", 0x3C26, 1, 0x56},
    {"TS_CH7", "T S_7", " ", "CON_TS_CH7", 0x3C27, 1, 0x57},
    {"LED_CH0", "LED_0", " ", "CON_LED_CH0", 0x3C28, 1, 0x5C},
    {"LED_CH1", "LED_1", " ", "CON_LED_CH1", 0x3C29, 1, 0x5D},
    {"LED_CH2", "LED_2", " ", "CON_LED_CH2", 0x3C2A, 1, 0x5E},
    {"LED_CH3", "LED_3", " ", "CON_LED_CH3", 0x3C2B, 1, 0x5F},
    {"LED_CH4", "LED_4", " ", "CON_LED_CH4", 0x3C2C, 1, 0x60},
    {"LED_CH5", "LED_5", " ", "CON_LED_CH5", 0x3C2D, 1, 0x61},
    {"LED_CH6", "LED_6", " ", "CON_LED_CH6", 0x3C2E, 1, 0x62},
    {"LED_CH7", "LED_7", " ", "CON_LED_CH7", 0x3C2F, 1, 0x63},
}};

// The values do not follow the number in the text (TS1R_ is 0x06, TS2R_ is 0x02), so a value has
// to be looked up, not computed.
const std::array<NoiseFilter, 8> kNoiseFilters = {{
    {"TS0R_", 0x01},
    {"TS1R_", 0x06},
    {"TS2R_", 0x02},
    {"TS3R_", 0x0C},
    {"TS4R_", 0x14},
    {"TS5R_", 0x04},
    {"TS6R_", 0x18},
    {"TS7R_", 0x28},
}};

namespace {

constexpr const char* kCountChoices[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
constexpr const char* kAddCountChoices[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// One text fewer than kNoiseFilters: TS0R_ has a register value there but is not among these
// choices.
constexpr const char* kFilterChoices[] = {"TS1R_", "TS2R_", "TS3R_", "TS4R_",
                                          "TS5R_", "TS6R_", "TS7R_"};
constexpr const char* kBoolChoices[] = {"TRUE", "FALSE"};
constexpr const char* kTouchPortChoices[] = {"T S_NONE", "T S_0", "T S_1", "T S_2", "T S_3",
                                             "T S_4",    "T S_5", "T S_6", "T S_7"};
constexpr const char* kLedPortChoices[] = {"LED_NONE", "LED_0", "LED_1", "LED_2", "LED_3",
                                           "LED_4",    "LED_5", "LED_6", "LED_7"};

} // namespace

ConfigCells defaultConfigCells() {
    ConfigCells cells;
    for (int i = 0; i < kConfigItemCount; ++i) {
        cells[static_cast<std::size_t>(i)] = kConfigItems[static_cast<std::size_t>(i)].defaultText;
    }
    return cells;
}

ConfigValues initialConfigValues() {
    // The braces zero every element; without them the array would hold indeterminate numbers.
    ConfigValues values{};
    values[kMagicCodeItem] = kMagicCodeInitialValue;
    return values;
}

// Compares the channel's zero-based place in its list with the count cell. With a count of "3",
// TS_CH2 (item 19, place 2) is in use and TS_CH3 (item 20, place 3) is not. An item that is not a
// channel is never in use.
bool portInUse(const ConfigCells& cells, int item) {
    if (!isPortItem(item)) {
        return false;
    }
    const bool touch = item < kFirstLedPort;
    const std::string& count = cells[touch ? 0 : 1];
    // Leading decimal digits, as the count cell is read for the colours; none reads 0.
    int n = 0;
    for (char c : count) {
        // Stopping once n exceeds 8 keeps it from overflowing on a long run of digits: n can reach
        // 89 at most, and any count above 8 already covers the whole list. "99999" stops at 9.
        if (c < '0' || c > '9' || n > kPortsPerList) {
            break;
        }
        n = n * 10 + (c - '0');
    }
    return item - (touch ? kFirstTouchPort : kFirstLedPort) < n;
}

std::optional<std::string> cellTextRefusal(int item, std::string_view text) {
    // An unknown item gives the same nullopt as a good text, so the result does not tell whether
    // the item exists.
    if (item < 0 || item >= kConfigItemCount) {
        return std::nullopt;
    }
    for (const char c : text) {
        // iscntrl is defined only for unsigned char values and EOF; a plain char may be negative
        // for bytes above 0x7F.
        const auto u = static_cast<unsigned char>(c);
        if (std::iscntrl(u) != 0) {
            return std::string(kConfigItems[static_cast<std::size_t>(item)].name) +
                   strFormat(": the value holds a control character (0x%02X)", u);
        }
    }
    return std::nullopt;
}

// Checks in item order and stops at the first refusal, so a later bad cell shows up only after the
// earlier one is corrected.
std::optional<CellRefusal> cellsRefusal(const ConfigCells& cells) {
    for (int i = 0; i < kConfigItemCount; ++i) {
        if (auto message = cellTextRefusal(i, cells[static_cast<std::size_t>(i)])) {
            return CellRefusal{i, std::move(*message)};
        }
    }
    return std::nullopt;
}

std::optional<int> configItemByName(std::string_view name) {
    // The table is in list order already: items, touch channels, LED channels.
    for (int i = 0; i < kConfigItemCount; ++i) {
        if (name == kConfigItems[static_cast<std::size_t>(i)].name) {
            return i;
        }
    }
    return std::nullopt;
}

std::span<const char* const> configChoices(int item) {
    // These are row numbers of kConfigItems: the two counts, the add count, the noise filter and
    // the two LED switches. Items 4, 5 and 8 to 16, and any index outside the table, end at the
    // empty span.
    switch (item) {
    case 0:
    case 1:
        return kCountChoices;
    case 2:
        return kAddCountChoices;
    case 3:
        return kFilterChoices;
    case 6:
    case 7:
        return kBoolChoices;
    default:
        break;
    }
    if (item >= kFirstTouchPort && item < kFirstLedPort) {
        return kTouchPortChoices;
    }
    if (item >= kFirstLedPort && item < kConfigItemCount) {
        return kLedPortChoices;
    }
    return {};
}

std::string configFlashText(int item) {
    if (item < 0 || item >= kConfigItemCount) {
        return {};
    }
    return strFormat("0x%04X", kConfigItems[static_cast<std::size_t>(item)].flash);
}

std::string configRamText(int item) {
    if (item < 0 || item >= kConfigItemCount) {
        return {};
    }
    // The register is one byte but is padded to four digits like the flash column: 0x47 shows as
    // "0x0047".
    return strFormat("0x%04X", kConfigItems[static_cast<std::size_t>(item)].ram);
}

} // namespace orvix::gen
