#pragma once
// JSON string literals for machine-readable output lines.
#include <string>
#include <string_view>

namespace orvix {

// Length of the well-formed UTF-8 sequence starting at text[i] (1 for ASCII; no overlong forms,
// surrogates or code points above U+10FFFF), or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view text, size_t i);

// `text` as a quoted JSON string. Quotes, backslashes and control characters are escaped;
// well-formed UTF-8 passes through, and any other byte above 0x7F (replies are 8-bit text, not
// necessarily UTF-8) is written as \u00XX, so every line stays valid whatever the link delivered.
std::string jsonQuoted(std::string_view text);

} // namespace orvix
