/*
 * Reads a file, device or pipe into a string under a byte limit. The descriptor is opened first
 * and then examined with fstat, so the checks and the reads concern the same file even if the path
 * is changed meanwhile. Each failure is recorded by failWith, and every return goes through
 * finish, which empties the output and hands the reason to the caller.
 */
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace {

std::string tooLarge(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    return fileError(path, "file too large (more than " + std::to_string(maxBytes) + " bytes)");
}

} // namespace

bool readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& out,
                   std::string* error, int* code) {
    out.clear();
    int fault = 0;
    std::string message;
    // Returns false so that a caller can record the fault and set its result in one expression.
    const auto failWith = [&](int err, std::string text) {
        fault = err;
        message = std::move(text);
        return false;
    };
    // On success error and code are left untouched, so callers should look at them just after a
    // false return.
    const auto finish = [&](bool ok) {
        if (!ok) {
            out.clear();
            out.shrink_to_fit();
            if (error) {
                *error = message;
            }
            if (code) {
                *code = fault;
            }
        }
        return ok;
    };
    // Non-blocking, so that opening a pipe without a writer cannot hang; cleared again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because building the message may itself change errno.
        const int err = errno;
        return finish(failWith(err, fileErrno(path, err)));
    }
    bool ok = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ok = failWith(err, fileErrno(path, err));
    } else if (S_ISDIR(st.st_mode)) {
        ok = failWith(EISDIR, fileErrno(path, EISDIR));
    } else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ok = failWith(EFBIG, tooLarge(path, maxBytes));
    }
    if (ok) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        if (S_ISREG(st.st_mode)) {
            out.reserve(static_cast<std::size_t>(st.st_size));
        }
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) {
                    // A signal arrived before any data; nothing was lost, so the read is repeated.
                    continue;
                }
                const int err = errno;
                ok = failWith(err, fileErrno(path, err));
                break;
            }
            if (n == 0) {
                break;
            }
            // The size check above covers regular files alone; this one also bounds pipes, devices
            // and files that grow while being read. Exactly maxBytes bytes are still accepted.
            if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
                ok = failWith(EFBIG, tooLarge(path, maxBytes));
                break;
            }
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return finish(ok);
}

} // namespace orvix
