#include "core/live/Recorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvix {

namespace {
// More recordings than this within one second means something else is wrong.
constexpr int kMaxNameTries = 1000;
} // namespace

Recorder::~Recorder() {
    stop();
}

void Recorder::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(handler);
}

std::filesystem::path Recorder::fileFor(const std::filesystem::path& folder, std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char dir[32];
    char file[48];
    std::strftime(dir, sizeof dir, "%y%m%d_", &tm);
    std::strftime(file, sizeof file, "[%y%m%d_%H%M%S].rec", &tm);
    return folder / dir / file;
}

std::filesystem::path Recorder::candidate(const std::filesystem::path& first, int n) {
    if (n <= 1) {
        return first;
    }
    std::filesystem::path p = first;
    p.replace_filename(first.stem().string() + "-" + std::to_string(n) +
                       first.extension().string());
    return p;
}

bool Recorder::start(const std::filesystem::path& folder, std::time_t when, std::string* error) {
    stop();
    const auto first = fileFor(folder, when);
    std::error_code ec;
    std::filesystem::create_directories(first.parent_path(), ec);
    std::filesystem::path file;
    int fd = -1;
    for (int n = 1; n <= kMaxNameTries && fd < 0; ++n) {
        file = candidate(first, n);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        if (error) {
            *error = file.string() + ": " + std::strerror(errno);
        }
        return false;
    }
    std::lock_guard lock(mutex_);
    fd_ = fd;
    size_ = 0;
    path_ = file.string();
    return true;
}

bool Recorder::append(std::string_view replyText) {
    FailureHandler report;
    std::string message;
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) {
            return false;
        }
        line_.assign(replyText);
        line_ += "\t\n";
        size_t done = 0;
        int err = 0;
        while (done < line_.size()) {
            const ssize_t n = ::write(fd_, line_.data() + done, line_.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                err = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (done == line_.size()) {
            size_ += static_cast<off_t>(done);
            return true;
        }
        // The file keeps whole lines only; what could be written of this one goes again.
        if (done > 0) {
            // Best effort: should it fail too, a reader skips the broken last record anyway.
            const int cut = ::ftruncate(fd_, size_);
            static_cast<void>(cut);
        }
        message = std::string(kRecordFailedPrefix) + path_ + " (" + std::strerror(err) + ")";
        closeLocked();
        report = onFailure_;
    }
    if (report) {
        report(message);
    }
    return false;
}

void Recorder::closeLocked() {
    if (fd_ < 0) {
        return;
    }
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::string Recorder::stop() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        return {};
    }
    closeLocked();
    return path_;
}

bool Recorder::recording() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

std::string Recorder::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

} // namespace orvix
