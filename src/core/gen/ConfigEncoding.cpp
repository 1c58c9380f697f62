/*
 * Turns the text of one cell, or of all cells in item order, into the numbers the configuration
 * records carry. A text first passes the refusal check shared with the .con file code, then goes
 * to the data or the port branch by its item index. Both branches send plain numbers through one
 * parser and one width check, so a refusal comes back as a message with the item's name rather
 * than a truncated value. Splitting a value into bytes is a separate step that relies on that
 * width check.
 */
#include "core/gen/ConfigEncoding.h"

#include <charconv>
#include <system_error>

namespace orvix::gen {

namespace {

// Typing 255 after the prefix gives this same value, so the two cannot be told apart once encoded.
constexpr uint32_t kNoPort = 0xFF;
constexpr std::size_t kPortPrefix = 4; // "T S_" or "LED_"

enum class Parse { Ok, NotNumber, TooWide };

// from_chars takes no leading space, plus sign or "0x", and the end check refuses trailing
// characters such as "12a".
Parse parseNumber(std::string_view digits, int base, uint64_t& value) {
    if (digits.empty()) {
        return Parse::NotNumber;
    }
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    if (ec == std::errc::result_out_of_range) {
        return Parse::TooWide;
    }
    return ec == std::errc() && ptr == end ? Parse::Ok : Parse::NotNumber;
}

ItemEncoding refuse(int item, std::string_view text, const char* why) {
    ItemEncoding r;
    r.message = std::string(kConfigItems[static_cast<std::size_t>(item)].name) + ": \"" +
                std::string(text) + "\" " + why;
    return r;
}

// The item's size sets the limit: 256 is refused for a one-byte item but becomes 0x0100 in a
// two-byte one.
ItemEncoding fitted(int item, std::string_view text, Parse parse, uint64_t value) {
    const int size = kConfigItems[static_cast<std::size_t>(item)].size;
    const char* wide = size == 2 ? "does not fit in two bytes" : "does not fit in one byte";
    if (parse == Parse::NotNumber) {
        return refuse(item, text, "is not a number");
    }
    const uint64_t limit = size == 2 ? 0xFFFF : 0xFF;
    if (parse == Parse::TooWide || value > limit) {
        return refuse(item, text, wide);
    }
    return {true, static_cast<uint32_t>(value), {}};
}

ItemEncoding encodeData(int item, std::string_view text) {
    if (text.starts_with("TS")) {
        // Only the third character picks the filter, so "TS3R_" takes table entry 3, and a bare
        // "TS" yields the NUL that the range check refuses.
        const char n = text.size() > 2 ? text[2] : '\0';
        if (n < '0' || n > '7') {
            return refuse(item, text, "names no noise filter");
        }
        return {true, kNoiseFilters[static_cast<std::size_t>(n - '0')].value, {}};
    }
    if (text.starts_with("TR")) {
        return {true, 1, {}};
    }
    // Tested before the number parse, so "FA" means 0 here; the hexadecimal number has to be
    // written "0xFA".
    if (text.starts_with("FA")) {
        return {true, 0, {}};
    }
    uint64_t value = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const Parse parse = hex ? parseNumber(text.substr(2), 16, value) : parseNumber(text, 10, value);
    return fitted(item, text, parse, value);
}

ItemEncoding encodePort(int item, std::string_view text) {
    // A text of four characters or fewer leaves nothing to parse and is refused as not a number;
    // "LED_12" leaves "12".
    const std::string_view rest = text.size() > kPortPrefix ? text.substr(kPortPrefix) : "";
    if (rest.starts_with("N")) {
        return {true, kNoPort, {}};
    }
    uint64_t value = 0;
    const Parse parse = parseNumber(rest, 10, value);
    return fitted(item, text, parse, value);
}

} // namespace

ItemEncoding encodeConfigItem(int item, std::string_view text) {
    if (item < 0 || item >= kConfigItemCount) {
        return {};
    }
    if (auto refused = cellTextRefusal(item, text)) {
        ItemEncoding r;
        r.message = std::move(*refused);
        return r;
    }
    return isPortItem(item) ? encodePort(item, text) : encodeData(item, text);
}

void appendItemBytes(int item, uint32_t value, std::vector<uint8_t>& out) {
    if (item < 0 || item >= kConfigItemCount) {
        return;
    }
    // 0x1234 in a two-byte item appends 0x12, then 0x34; a one-byte item keeps only the low byte.
    if (kConfigItems[static_cast<std::size_t>(item)].size == 2) {
        out.push_back(static_cast<uint8_t>(value >> 8));
    }
    out.push_back(static_cast<uint8_t>(value));
}

ConfigEncoding encodeConfigCells(const ConfigCells& cells) {
    ConfigEncoding r;
    for (int i = 0; i < kConfigItemCount; ++i) {
        ItemEncoding e = encodeConfigItem(i, cells[static_cast<std::size_t>(i)]);
        if (!e.ok) {
            // Values of the items before this one are already filled in, so callers must test ok
            // before using them.
            r.item = i;
            r.message = std::move(e.message);
            return r;
        }
        r.values[static_cast<std::size_t>(i)] = e.value;
    }
    r.ok = true;
    return r;
}

} // namespace orvix::gen
