#pragma once
// The one way this program creates or replaces a file.
//
// - It never writes onto one of its own inputs: the target is compared with each input by
//   device and inode, so the same file under another name (a hard link, "./x", a symlink to it)
//   is recognised.
// - A regular file is never written in place: the content goes to a new file beside the target,
//   which is flushed to the disk and only then renamed over the target (and the folder synced).
//   An error, or an output abandoned before commit() (a Stop), removes the new file and leaves
//   any old file exactly as it was.
// - A symbolic link is never written through; the write is refused with a message.
// - A target that is not a regular file (a terminal, /dev/stdout, a pipe, /dev/full) is written
//   in place and never replaced by a moved file.
// - Every failure of create, write, flush, sync, close or rename is reported, with the path and
//   the system's reason; the caller then reports the operation as failed.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvix {

inline constexpr mode_t kNewFileMode = 0644;

struct OutputOptions {
    // Files the operation reads; the target must not be any of them.
    std::vector<std::filesystem::path> inputs;
    // Permissions of a new file; a replaced file keeps its own.
    mode_t newFileMode = kNewFileMode;

    // The options of an output written from `input`.
    static OutputOptions from(const std::filesystem::path& input) {
        return {{input}, kNewFileMode};
    }
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output neither committed nor abandoned is abandoned.
    ~OutputFile();

    // Checks the target and opens the new file (or the device). False with error() set.
    bool open(const std::filesystem::path& target, const OutputOptions& options = {});
    // Appends bytes; false (and the output abandoned) on a write error.
    bool write(std::string_view data);
    // Flushes, syncs and closes; moves a new file into place. False with error() set, and then
    // the new file is gone and the old one untouched.
    bool commit();
    // Removes the new file; the target stays as it was. Safe to call more than once.
    void abandon();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& target() const { return target_; }

private:
    bool fail(const std::filesystem::path& path, const std::string& reason);
    bool failErrno(const std::filesystem::path& path, int err);

    std::filesystem::path target_;
    std::filesystem::path temp_; // empty when writing in place
    int fd_ = -1;
    std::string error_;
};

// Writes `text` as the whole content of `target` through an OutputFile. On failure `error` (when
// given) names the path and the reason.
bool writeFileContent(const std::filesystem::path& target, std::string_view text,
                      std::string* error = nullptr, const OutputOptions& options = {});

// Creates a folder that did not exist before: `wanted`, or when that name is taken
// "wanted-2", "wanted-3", ... A folder that was already there is never reused, so nothing
// planted in it beforehand can be followed. The parent must exist. Empty path and `error` set
// when no folder could be made.
std::filesystem::path makeFreshFolder(const std::filesystem::path& wanted,
                                      std::string* error = nullptr);

// Writes all of `data` to `fd`, going on after a signal or a short write. False on an error,
// with errno saying which.
bool writeAll(int fd, std::string_view data);

// "<path>: <reason>", the shape of every file error message.
std::string fileError(const std::filesystem::path& path, const std::string& reason);
std::string fileErrno(const std::filesystem::path& path, int err);

} // namespace orvix
