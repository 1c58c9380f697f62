#pragma once
// Hexadecimal text helpers for the bridge's ASCII replies and command fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::sim {

// Appends two upper-case hexadecimal digits.
inline void appendHexByte(std::string& out, uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

// Reads a field of 1..maxDigits hexadecimal digits (either case); nothing else is allowed.
inline std::optional<uint32_t> parseHexField(std::string_view text, std::size_t maxDigits = 4) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace orvix::sim
