// This file uses the kernel's termios2 (custom line rates) and therefore must not include
// <termios.h>, whose struct termios clashes with the kernel's.
#include "sim/Pty.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace orvix::sim {

namespace {

// While no host has the slave open, check for it at least this often even without an inotify
// event (inotify may be unavailable).
constexpr auto kAbsentTick = std::chrono::milliseconds(200);

timespec timeoutFor(std::optional<Pty::Clock::time_point> deadline, Pty::Clock::time_point now) {
    if (!deadline) {
        return {-1, 0};
    }
    const auto left = *deadline > now ? *deadline - now : Pty::Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

int pollFor(pollfd* fds, nfds_t count, std::optional<Pty::Clock::time_point> deadline) {
    const timespec ts = timeoutFor(deadline, Pty::Clock::now());
    int r;
    do {
        r = ::ppoll(fds, count, ts.tv_sec < 0 ? nullptr : &ts, nullptr);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

Pty::~Pty() {
    closeMaster();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool Pty::open(uint32_t baud, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) {
            *error = systemError(what);
        }
        closeMaster();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        return fail("posix_openpt");
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return fail("unlockpt");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        return fail("ptsname");
    }
    slavePath_ = name;

    // Termios requests on the master act on the slave: raw 8N1 at the bridge's own rate.
    termios2 t{};
    if (::ioctl(master_, TCGETS2, &t) != 0) {
        return fail("TCGETS2");
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::ioctl(master_, TCSETS2, &t) != 0) {
        return fail("TCSETS2");
    }

    // Open and close the slave once: from then on the master reports a hang-up exactly while
    // no host has the slave open, so the bridge never writes into a terminal nobody reads.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        return fail("open slave");
    }
    ::close(slave);

    if (wakeFd_ < 0) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            return fail("eventfd");
        }
    }
    notifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifyFd_ >= 0 && ::inotify_add_watch(notifyFd_, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(notifyFd_);
        notifyFd_ = -1;
    }
    hostPresent_ = false;
    return true;
}

void Pty::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

bool Pty::masterHungUp() const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void Pty::drainNotifications() {
    if (notifyFd_ < 0) {
        return;
    }
    alignas(inotify_event) char buf[1024];
    while (::read(notifyFd_, buf, sizeof buf) > 0) {
    }
}

Pty::Event Pty::wait(std::optional<Clock::time_point> deadline, bool wantWrite) {
    if (master_ < 0) {
        pollfd p{wakeFd_, POLLIN, 0};
        return pollFor(&p, 1, deadline) > 0 ? Event::Woken : Event::Timeout;
    }
    if (!hostPresent_) {
        while (true) {
            drainNotifications();
            pollfd m{master_, POLLIN, 0};
            ::poll(&m, 1, 0);
            if ((m.revents & (POLLHUP | POLLERR)) == 0) {
                hostPresent_ = true;
                return Event::HostBack;
            }
            if (m.revents & POLLIN) {
                return Event::Readable; // a host came and went, leaving its bytes behind
            }
            const auto now = Clock::now();
            if (deadline && *deadline <= now) {
                return Event::Timeout;
            }
            auto until = now + kAbsentTick;
            if (deadline && *deadline < until) {
                until = *deadline;
            }
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {notifyFd_, POLLIN, 0}};
            const int r = pollFor(fds, notifyFd_ >= 0 ? 2 : 1, until);
            if (r > 0 && (fds[0].revents & POLLIN)) {
                return Event::Woken;
            }
        }
    }
    pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                     {wakeFd_, POLLIN, 0}};
    const int r = pollFor(fds, 2, deadline);
    if (r <= 0) {
        return Event::Timeout;
    }
    if (fds[1].revents & POLLIN) {
        return Event::Woken;
    }
    // What a host wrote before it closed is still read and carried out, as the real bridge
    // would have received it; the hang-up counts once the input is drained.
    if (fds[0].revents & POLLIN) {
        return Event::Readable;
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) {
        hostGone();
        return Event::HostGone;
    }
    if (fds[0].revents & POLLOUT) {
        return Event::Writable;
    }
    return Event::Timeout;
}

void Pty::hostGone() {
    // Look again: a host that closed and reopened at once is still there, and its fresh bytes
    // must not be flushed away.
    if (master_ >= 0 && masterHungUp()) {
        flush();
        hostPresent_ = false;
        drainNotifications();
    }
}

long Pty::read(uint8_t* buf, std::size_t size) {
    const ssize_t n = ::read(master_, buf, size);
    if (n > 0) {
        return static_cast<long>(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    return -1;
}

long Pty::write(const uint8_t* data, std::size_t size) {
    const ssize_t n = ::write(master_, data, size);
    if (n >= 0) {
        return static_cast<long>(n);
    }
    if (errno == EAGAIN || errno == EINTR) {
        return 0;
    }
    return -1;
}

void Pty::flush() {
    if (master_ >= 0) {
        ::ioctl(master_, TCFLSH, TCIOFLUSH);
    }
}

uint32_t Pty::hostBaud() const {
    termios2 t{};
    if (master_ < 0 || ::ioctl(master_, TCGETS2, &t) != 0) {
        return 0;
    }
    return t.c_ospeed;
}

void Pty::waitHostRead(std::chrono::milliseconds limit) const {
    if (slavePath_.empty()) {
        return;
    }
    // The slave's input queue is shared by everyone who has it open; a second, read-only
    // descriptor only looks at how much of it is still unread.
    const int fd = ::open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Bytes just written may still sit in the tty's receive buffer, which the count does not
    // see yet: asking poll() first has the tty finish moving them into the input queue.
    pollfd probe{fd, POLLIN, 0};
    (void)::poll(&probe, 1, 0);
    const auto deadline = Clock::now() + limit;
    int unread = 0;
    while (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 && Clock::now() < deadline) {
        // No event tells the master that the host has read; look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
}

void Pty::closeMaster() {
    if (notifyFd_ >= 0) {
        ::close(notifyFd_);
        notifyFd_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    hostPresent_ = false;
}

} // namespace orvix::sim
