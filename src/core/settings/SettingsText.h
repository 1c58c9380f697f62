#pragma once
// Digit readers shared by the setting codecs. Fixed-width fields accept only digits of their
// radix; a short or malformed field yields nullopt and the codec takes that field's default.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/util/HexDigit.h"

namespace orvix::settingsText {

using orvix::hexDigit;    // 0..15, or -1
int decimalDigit(char c); // 0..9, or -1

// `width` characters at `pos`, all digits of the radix.
std::optional<std::uint32_t> fixedHex(std::string_view text, std::size_t pos, std::size_t width);
std::optional<std::uint32_t> fixedDecimal(std::string_view text, std::size_t pos,
                                          std::size_t width);

// Leading digits as strtoul reads them: blanks, then (hexadecimal only) an optional "0x", then
// digits up to the first other character. nullopt when there is no digit; saturates at
// 0xFFFFFFFF instead of overflowing.
std::optional<std::uint32_t> leadingHex(std::string_view text);
std::optional<std::uint32_t> leadingDecimal(std::string_view text);

} // namespace orvix::settingsText
