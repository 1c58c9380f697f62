#pragma once
// The one way this program reads a whole file. Each kind of file has its own size bound, so no
// input makes memory grow past it; a folder, a missing or unreadable file and a file above the
// bound are reported with the path and the reason. Nothing throws.
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvix {

// Size bounds by kind of file, in bytes.
inline constexpr std::uintmax_t kMaxHexFileBytes = 64u << 20;    // HEX and DM text
inline constexpr std::uintmax_t kMaxRecFileBytes = 512u << 20;   // recordings
inline constexpr std::uintmax_t kMaxSmallTextBytes = 16u << 20;  // .con, .ifc, settings, lists
inline constexpr std::uintmax_t kMaxPanelFileBytes = 256u << 20; // panel frame recordings

// Reads the whole of `path` into `out`. False with `error` ("<path>: <reason>") when the file
// cannot be opened or read, is a folder, or holds more than `maxBytes` bytes; `out` is then
// empty, and `code` (when given) the errno value of the fault (ENOENT for a missing file,
// EISDIR for a folder, EFBIG above the bound). A device or pipe is read to its end, within the
// same bound.
bool readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& out,
                   std::string* error = nullptr, int* code = nullptr);

} // namespace orvix
