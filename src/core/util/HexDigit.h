#pragma once
// The value of one hexadecimal digit, upper or lower case. Every reader of hexadecimal text
// (replies, HEX and DM files, recordings, settings, scripts) goes through this one definition.
namespace orvix {

// 0..15, or -1 for a character that is not a hexadecimal digit.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace orvix
