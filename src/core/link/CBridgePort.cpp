#include "core/link/CBridgePort.h"
#include "core/base/WorkerGuard.h"
#include "core/base/WorkerTable.h"
#include "core/link/PortDiagnosis.h"
#include "core/link/SerialDevice.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvix {

namespace {
// The port whose receive thread this is, if any.
thread_local const CBridgePort* tlReceivingPort = nullptr;

// "Port open error!" stays the first line, as every user of the port knows it; what went wrong
// and what to do about it follow on the lines below.
std::string portOpenMessage(const std::string& reason, const std::string& advice) {
    std::string text = kPortOpenError;
    for (const std::string* part : {&reason, &advice}) {
        if (!part->empty()) {
            text += "\n" + *part;
        }
    }
    while (text.back() == '\n') {
        text.pop_back();
    }
    return text;
}
} // namespace

CBridgePort::CBridgePort(ReplyState& replyState, UiSink& sink) : reply_(replyState), sink_(sink) {
    ring_.clear();
}

CBridgePort::~CBridgePort() {
    Close();
}

void CBridgePort::setFrameRunner(FrameRunner runner) {
    runner_ = std::move(runner);
}
void CBridgePort::setLostHandler(LostHandler handler) {
    lostHandler_ = std::move(handler);
}

std::string CBridgePort::portName() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

std::string CBridgePort::devicePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return name;
    }
    return "/dev/" + name;
}

bool CBridgePort::Open(const std::string& name, uint32_t baud) {
    std::lock_guard life(lifeMutex_);
    if (receiver_.joinable() || fd_ >= 0) {
        // An earlier session ended by itself (device lost): finish it before starting anew.
        closeLocked();
    }
    connected_.store(false, std::memory_order_release);
    lost_.store(false, std::memory_order_release);
    reply_.clearAll();

    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        sink_.messageBox(kPortOpenError, MessageButtons::Ok);
        return false;
    }
    const std::string path = devicePath(name);
    {
        std::lock_guard lock(nameMutex_);
        name_ = path;
    }
    std::string why;
    int err = 0;
    if (isRemotePortName(path)) {
        // The serial server applies the line settings and purges its queues while connecting.
        remote_ = std::make_unique<RemotePort>();
        fd_ = remote_->open(path, baud, &why);
        if (fd_ < 0) {
            releaseHandles();
            sink_.messageBox(portOpenMessage(why, {}), MessageButtons::Ok);
            return false;
        }
    } else {
        fd_ = serial::openDevice(path, &why, &err);
    }
    if (fd_ < 0) {
        releaseHandles();
        sink_.messageBox(portOpenMessage(why, diagnosePortOpen(path, err, portEnvironment())),
                         MessageButtons::Ok);
        return false;
    }
    if (!remote_) {
        serial::purge(fd_);
    }
    baud_ = baud;
    writeMultiplier_ = baud == 0 ? 0 : 19200 / baud;
    if (!remote_ && (!serial::configure(fd_, baud, &why) ||
                     !serial::setModemLine(fd_, serial::dtrLine(), true))) {
        releaseHandles();
        sink_.messageBox(portOpenMessage(why, {}), MessageButtons::Ok);
        return false;
    }
    // One poll is one command and one short reply: a driver that sits on received bytes adds
    // its delay to every exchange. Drivers without the setting are fine as they are.
    if (!remote_) {
        serial::requestLowLatency(fd_);
        if (const std::string notice = firstLatencyTimerNotice(path); !notice.empty()) {
            sink_.messageBar(notice);
        }
    }
    ring_.clear();
    connected_.store(true, std::memory_order_release);
    try {
        receiver_ = std::thread([this] {
            nameThisThread("port receive");
            // A receive thread that fails has stopped reading: the port counts as lost, so every
            // waiting exchange ends instead of timing out against a silent port.
            if (const std::string failure = runCaught([this] { threadWatchComm(); });
                !failure.empty()) {
                (void)runCaught([&] {
                    reportWorkerFailure(sink_,
                                        "receive thread of " + portName() + " failed: " + failure);
                    markLost();
                });
            }
        });
    } catch (const std::system_error&) {
        closeLocked();
        sink_.messageBox(kPortOpenError, MessageButtons::Ok);
        return false;
    }
    session_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void CBridgePort::Close() {
    if (tlReceivingPort == this) {
        // The receive thread itself (a handler reacting to a lost device): it cannot wait for
        // itself; the next Close or Open from elsewhere finishes the job.
        connected_.store(false, std::memory_order_release);
        return;
    }
    std::lock_guard life(lifeMutex_);
    closeLocked();
}

void CBridgePort::closeLocked() {
    connected_.store(false, std::memory_order_release);
    if (receiver_.joinable() || fd_ >= 0) {
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        }
        if (receiver_.joinable()) {
            receiver_.join();
        }
        if (fd_ >= 0 && remote_) {
            const std::vector<uint8_t> drop = remote_->closingCommands();
            std::lock_guard lock(writeMutex_);
            writeLocked(drop.data(), drop.size());
        } else if (fd_ >= 0) {
            serial::setModemLine(fd_, serial::dtrLine(), false);
            serial::setModemLine(fd_, serial::rtsLine(), false);
            serial::purge(fd_);
        }
        releaseHandles();
    }
    lost_.store(false, std::memory_order_release);
    reply_.clearAll();
}

void CBridgePort::releaseHandles() {
    std::lock_guard lock(writeMutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    remote_.reset();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

size_t CBridgePort::ReadAvailable(uint8_t* buffer, size_t maxBytes) {
    if (fd_ < 0 || serial::queuedInput(fd_) <= 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, maxBytes);
        if (n > 0 && remote_) {
            std::vector<uint8_t> replies;
            const size_t data = remote_->takeData(buffer, static_cast<size_t>(n), replies);
            std::lock_guard lock(writeMutex_);
            writeLocked(replies.data(), replies.size());
            return data;
        }
        if (n > 0) {
            return static_cast<size_t>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return 0;
    }
}

size_t CBridgePort::Write(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(writeMutex_);
    if (fd_ < 0) {
        return 0;
    }
    if (remote_ && remote_->telnet()) {
        std::vector<uint8_t> wire;
        remote_->encode(bytes, count, wire);
        return remote_->dataSent(bytes, count, writeLocked(wire.data(), wire.size()));
    }
    return writeLocked(bytes, count);
}

size_t CBridgePort::writeLocked(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) {
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    // Below 38400 baud the write may take at most 19200 / baud ms per byte; above it, no limit.
    const bool limited = writeMultiplier_ > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeMultiplier_ * count);
    size_t done = 0;
    while (done < count) {
        // A socket whose peer has gone must report EPIPE, not end the program with SIGPIPE.
        const ssize_t n = remote_ ? ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL)
                                  : ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            // The error state is cleared by the next call; report what went out.
            break;
        }
        int waitMs = -1;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                break;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || (fds[1].revents & POLLIN)) {
            break;
        }
    }
    return done;
}

void CBridgePort::queueChunk(const uint8_t* bytes, size_t count) {
    if (count < ring_.freeSpace()) {
        for (size_t i = 0; i < count; ++i) {
            ring_.push(bytes[i]);
        }
    } else {
        sink_.messageBox(kQueueFullError, MessageButtons::Ok);
    }
}

void CBridgePort::markLost() {
    if (!lost_.exchange(true, std::memory_order_acq_rel)) {
        connected_.store(false, std::memory_order_release);
        // Wake a sender waiting for a reply that can no longer come.
        reply_.setFlag(kReplyTimedOut);
        if (lostHandler_) {
            lostHandler_();
        }
    }
}

void CBridgePort::threadWatchComm() {
    tlReceivingPort = this;
    // Edge-triggered: the thread sleeps until the driver hands over new bytes and is not woken
    // again by what it has already read. A level-triggered wait (poll()) asks the tty afresh each
    // time it is entered and, with the input just drained, waits for the driver's receive work
    // to finish as well: a second sleep for most replies.
    struct EpollFd {
        int fd;
        ~EpollFd() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } const ep{::epoll_create1(EPOLL_CLOEXEC)};
    epoll_event port{};
    port.events = EPOLLIN | EPOLLET;
    port.data.fd = fd_;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd_;
    if (ep.fd < 0 || ::epoll_ctl(ep.fd, EPOLL_CTL_ADD, fd_, &port) != 0 ||
        ::epoll_ctl(ep.fd, EPOLL_CTL_ADD, wakeFd_, &wake) != 0) {
        sink_.messageBox(std::string(kThreadWatchCommError) + portName(), MessageButtons::Ok);
        return;
    }
    uint8_t chunk[kReadChunk];
    std::vector<uint8_t> replies;
    while (connected_.load(std::memory_order_acquire)) {
        epoll_event events[2];
        const int rc = ::epoll_wait(ep.fd, events, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            markLost();
            return;
        }
        uint32_t portEvents = 0;
        for (int i = 0; i < rc; ++i) {
            if (events[i].data.fd == wakeFd_) {
                return;
            }
            portEvents |= events[i].events;
        }
        if (!connected_.load(std::memory_order_acquire)) {
            return;
        }
        if (portEvents & EPOLLIN) {
            // A tty set to return at once reads 0 when drained; a 0 on the very first read after
            // the wait reported data, or an I/O error, means the device went away.
            bool gone = (portEvents & (EPOLLHUP | EPOLLERR)) != 0;
            for (bool first = true;; first = false) {
                const ssize_t n = ::read(fd_, chunk, sizeof chunk);
                if (n > 0) {
                    size_t data = static_cast<size_t>(n);
                    if (remote_) {
                        // Telnet commands between the data bytes are the server's, not the
                        // bridge's: they are answered here and never reach the framers.
                        replies.clear();
                        data = remote_->takeData(chunk, data, replies);
                        if (!replies.empty()) {
                            std::lock_guard lock(writeMutex_);
                            writeLocked(replies.data(), replies.size());
                        }
                    }
                    queueChunk(chunk, data);
                    if (static_cast<size_t>(n) < sizeof chunk) {
                        // Drained for now; bytes that arrive later are a new edge.
                        break;
                    }
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if ((n == 0 && first) || (n < 0 && errno != EAGAIN)) {
                    gone = true;
                }
                break;
            }
            frameQueued();
            if (gone) {
                markLost();
                return;
            }
        } else if (portEvents & (EPOLLHUP | EPOLLERR)) {
            markLost();
            return;
        }
    }
}

} // namespace orvix
