#pragma once
// The host end of a virtual bridge in tests: opens the tty with plain POSIX calls, the way any
// serial program would, and reads replies and stream bytes with time-outs.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace orvix::sim::test {

class PtyHost {
public:
    PtyHost() = default;
    explicit PtyHost(const std::string& path, speed_t speed = 0) { open(path, speed); }
    ~PtyHost() { close(); }
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    bool open(const std::string& path, speed_t speed = 0) {
        close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        if (speed != 0) {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
        }
        ::tcsetattr(fd_, TCSANOW, &t);
        return true;
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void send(const std::string& bytes) { sendBytes(bytes.data(), bytes.size()); }
    void sendBytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EAGAIN) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Reads until a reply is complete ('#' and two more characters) or the time-out passes;
    // returns what arrived. The bytes after a complete reply stay for the next call.
    std::string readReply(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string out;
        while (true) {
            const std::size_t hash = pending_.find('#');
            if (hash != std::string::npos && pending_.size() >= hash + 3) {
                out = pending_.substr(0, hash + 3);
                pending_.erase(0, hash + 3);
                return out;
            }
            if (!fill(deadline)) {
                out.swap(pending_);
                return out;
            }
        }
    }

    // Everything that arrives until the time-out (or until `limit` bytes have come).
    std::vector<uint8_t> readFor(std::chrono::milliseconds timeout, std::size_t limit = 1 << 20) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pending_.size() < limit && fill(deadline)) {
        }
        std::vector<uint8_t> out(pending_.begin(), pending_.end());
        pending_.clear();
        return out;
    }

    // Waits for input or a hang-up; the poll() revents, 0 on time-out.
    short waitEvent(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 ? p.revents : short{0};
    }

    bool hungUp() const { return hungUp_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            pending_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EAGAIN) {
            return true;
        }
        hungUp_ = true;
        return false;
    }

    int fd_ = -1;
    std::string pending_;
    bool hungUp_ = false;
};

} // namespace orvix::sim::test
