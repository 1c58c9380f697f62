#pragma once
// Replacing a file's whole content so that no reader and no crash ever sees half of it.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace orvix {

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`: afterwards the file holds either its old or its new content, never a mix, and a
// failed write leaves no temporary file behind. A symbolic link is written through, not
// replaced. An existing file keeps its permissions; a new one gets `newFileMode`.
// Writes all of `data` to `fd`, going on after a signal or a short write; false on an error.
bool writeAll(int fd, std::string_view data);

bool replaceFileContent(const std::filesystem::path& path, std::string_view text,
                        mode_t newFileMode = 0644);

} // namespace orvix
