#pragma once
// Checked printf-style formatting for link commands, file lines and messages.
#include <string>

namespace orvix {

// Formats like snprintf into a std::string; never truncates.
[[gnu::format(printf, 1, 2)]] std::string strFormat(const char* fmt, ...);

} // namespace orvix
