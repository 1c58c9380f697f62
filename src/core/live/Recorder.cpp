#include "core/live/Recorder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvix {

Recorder::~Recorder() {
    stop();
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

bool Recorder::start(const std::filesystem::path& folder, std::time_t when, std::string* error) {
    stop();
    const auto file = fileFor(folder, when);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) {
            *error = file.string() + ": " + std::strerror(errno);
        }
        return false;
    }
    std::lock_guard lock(mutex_);
    fd_ = fd;
    path_ = file.string();
    return true;
}

bool Recorder::append(std::string_view replyText) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        return false;
    }
    line_.assign(replyText);
    line_ += "\t\n";
    size_t done = 0;
    while (done < line_.size()) {
        const ssize_t n = ::write(fd_, line_.data() + done, line_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Recorder::stop() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        return {};
    }
    ::close(fd_);
    fd_ = -1;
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
