#pragma once
// JSON string literals for machine-readable output lines.
#include <string>
#include <string_view>

namespace orvix {

// `text` as a quoted JSON string. Quotes, backslashes and control characters are escaped; bytes
// above 0x7F (replies are 8-bit text, not necessarily UTF-8) are written as \u00XX, so every line
// stays valid whatever the link delivered.
std::string jsonQuoted(std::string_view text);

} // namespace orvix
