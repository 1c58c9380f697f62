/*
 * Turns setting text into numbers with two private loops, one for fields of an exact width and one
 * for a leading run of digits. The public readers differ just in the radix and digit function they
 * pass in, so hexadecimal and decimal share the same bounds and failure handling.
 */
#include "core/settings/SettingsText.h"

#include <algorithm>
#include <limits>

namespace orvix::settingsText {

namespace {

using DigitFn = int (*)(char);

std::optional<std::uint32_t> fixed(std::string_view text, std::size_t pos, std::size_t width,
                                   std::uint32_t radix, DigitFn digit) {
    // Testing pos first keeps the unsigned subtraction from wrapping.
    if (pos > text.size() || text.size() - pos < width) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const int d = digit(text[pos + i]);
        if (d < 0) {
            return std::nullopt;
        }
        value = value * radix + static_cast<std::uint32_t>(d);
    }
    return value;
}

std::optional<std::uint32_t> leading(std::string_view text, std::uint32_t radix, DigitFn digit) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    // The prefix is skipped just when a hex digit follows it: "0xC8" reads 0xC8, while "0x" or
    // "0xZ" stops at the x and reads 0.
    if (radix == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && digit(text[i + 2]) >= 0) {
        i += 2;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const int d = digit(text[i]);
        if (d < 0) {
            break;
        }
        any = true;
        // A value clamped to 32 bits leaves room for one more digit in 64, so the sum cannot wrap
        // before the next clamp.
        value = std::min<std::uint64_t>(value * radix + static_cast<std::uint64_t>(d), kMax);
    }
    if (!any) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

int decimalDigit(char c) {
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

std::optional<std::uint32_t> fixedHex(std::string_view text, std::size_t pos, std::size_t width) {
    return fixed(text, pos, width, 16, hexDigit);
}

std::optional<std::uint32_t> fixedDecimal(std::string_view text, std::size_t pos,
                                          std::size_t width) {
    return fixed(text, pos, width, 10, decimalDigit);
}

std::optional<std::uint32_t> leadingHex(std::string_view text) {
    return leading(text, 16, hexDigit);
}

std::optional<std::uint32_t> leadingDecimal(std::string_view text) {
    return leading(text, 10, decimalDigit);
}

} // namespace orvix::settingsText
