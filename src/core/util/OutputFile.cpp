/*
 * Writes output files so that a regular target changes by a rename of finished content. OutputFile
 * goes through open, any number of writes and commit; fd_ tells whether it is open, and temp_
 * whether there is a temporary file to rename or remove. A failure in open or write ends in
 * abandon, which cleans up but keeps the error text, so later calls still report the first cause.
 * writeFileContent runs that sequence for one text, and makeFreshFolder separately creates new
 * folders.
 */
#include "core/util/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace {

// More folders of one name than this means something else is wrong.
constexpr int kMaxFolderTries = 1000;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Devices and pipes take no fsync; that is no failure of the data written to them.
bool syncUnsupported(int err) {
    return err == EINVAL || err == EROFS || err == ENOTSUP || err == EBADF;
}

} // namespace

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write that returns 0 sets no errno, so one is supplied for the caller's
                // message.
                errno = ENOSPC;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string fileError(const std::filesystem::path& path, const std::string& reason) {
    return path.string() + ": " + reason;
}

std::string fileErrno(const std::filesystem::path& path, int err) {
    return fileError(path, std::strerror(err));
}

OutputFile::~OutputFile() {
    abandon();
}

bool OutputFile::fail(const std::filesystem::path& path, const std::string& reason) {
    error_ = fileError(path, reason);
    abandon();
    return false;
}

bool OutputFile::failErrno(const std::filesystem::path& path, int err) {
    return fail(path, std::strerror(err));
}

bool OutputFile::open(const std::filesystem::path& target, const OutputOptions& options) {
    // Drops an unfinished earlier output, so one object can be opened again for another target.
    abandon();
    target_ = target;
    error_.clear();
    if (target.empty()) {
        return fail(target, "no file name");
    }
    struct stat link {};
    struct stat st {};
    // lstat looks at the name itself and stat at what it leads to. A link to nothing therefore
    // exists but does not resolve, and the link check below refuses it.
    const bool exists = ::lstat(target.c_str(), &link) == 0;
    const bool resolves = exists && ::stat(target.c_str(), &st) == 0;
    const bool device = resolves && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (exists && S_ISLNK(link.st_mode) && !device) {
        // A link to a device (/dev/stdout) is only a name for it; a link to a file or to nothing
        // would make this write land somewhere the user did not name.
        return fail(target, "is a symbolic link; not written through it");
    }
    if (resolves && S_ISDIR(st.st_mode)) {
        return failErrno(target, EISDIR);
    }
    if (resolves) {
        for (const std::filesystem::path& input : options.inputs) {
            struct stat in {};
            // An input that cannot be examined is passed over here; opening it is the reader's
            // concern.
            if (::stat(input.c_str(), &in) == 0 && sameFile(in, st)) {
                return fail(target,
                            "is the input file " + input.string() + "; not written onto it");
            }
        }
    }
    if (device) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            return failErrno(target, errno);
        }
        // temp_ stays empty, which tells commit to skip the rename and abandon to remove nothing.
        return true;
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // "out/a.hex" the pattern is "out/.a.hex.XXXXXX", and mkostemp replaces the X characters in
    // this string with the name it created.
    std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        return fail(target, std::string("cannot create a file in ") + dir.string() + " (" +
                                std::strerror(err) + ")");
    }
    // Recorded before the permissions are set, so that a failing fchmod also removes the file.
    temp_ = name;
    // mkostemp creates the file for its owner alone. The mask keeps the permission bits of st_mode
    // and drops the file type, and fchmod, unlike open, is not subject to the umask.
    const mode_t mode = resolves ? (st.st_mode & 07777) : options.newFileMode;
    if (::fchmod(fd_, mode) != 0) {
        return failErrno(target, errno);
    }
    return true;
}

bool OutputFile::write(std::string_view data) {
    if (fd_ < 0) {
        // After a failed write the descriptor is already closed; the original reason is kept and
        // not replaced by this general one.
        if (error_.empty()) {
            error_ = fileError(target_, "not open for writing");
        }
        return false;
    }
    if (!writeAll(fd_, data)) {
        return failErrno(target_, errno);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        if (error_.empty()) {
            error_ = fileError(target_, "not open for writing");
        }
        return false;
    }
    // A sync the target does not support is excused just when writing in place; a temporary file
    // must reach the disk before it replaces old content.
    if (::fsync(fd_) != 0 && (!temp_.empty() || !syncUnsupported(errno))) {
        return failErrno(target_, errno);
    }
    const int fd = fd_;
    // Cleared before the close, because the descriptor must not be closed again by abandon even if
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) {
        return failErrno(target_, errno);
    }
    if (temp_.empty()) {
        return true;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return failErrno(target_, errno);
    }
    // The temporary name no longer exists after the rename, so abandon must not try to unlink it.
    temp_.clear();
    // Make the rename itself durable.
    std::filesystem::path dir = target_.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        const bool synced = ::fsync(dirFd) == 0 || syncUnsupported(errno);
        // Taken before close, which could overwrite errno.
        const int err = errno;
        ::close(dirFd);
        if (!synced) {
            error_ = fileErrno(dir, err);
            return false;
        }
    }
    return true;
}

// Resets both members as it goes, so the destructor can call it after a commit or an earlier
// failure with no effect. error_ is left alone.
void OutputFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool writeFileContent(const std::filesystem::path& target, std::string_view text,
                      std::string* error, const OutputOptions& options) {
    OutputFile out;
    if (out.open(target, options) && out.write(text) && out.commit()) {
        return true;
    }
    if (error) {
        *error = out.error();
    }
    return false;
}

std::filesystem::path makeFreshFolder(const std::filesystem::path& wanted, std::string* error) {
    std::filesystem::path p;
    for (int n = 1; n <= kMaxFolderTries; ++n) {
        p = wanted;
        if (n > 1) {
            p += "-" + std::to_string(n);
        }
        // mkdir both tests and creates in one step, so success proves the folder is new. With
        // "log" and "log-2" taken, the third try makes "log-3".
        if (::mkdir(p.c_str(), 0777) == 0) {
            return p;
        }
        // Another name would not cure a missing parent or a lack of permission, so just a taken
        // name leads to a further try.
        if (errno != EEXIST) {
            break;
        }
    }
    if (error) {
        *error = fileErrno(p, errno);
    }
    return {};
}

} // namespace orvix
