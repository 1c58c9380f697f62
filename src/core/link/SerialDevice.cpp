/*
 * Opens a tty and drives it through raw ioctls on the descriptor that openDevice returns and the
 * caller then owns. Opening claims the port but leaves its line settings alone, so configure has
 * to follow before data is exchanged. No state is kept here; each call asks the kernel afresh.
 */
#include "core/link/SerialDevice.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvix::serial {

int openDevice(const std::string& path, std::string* error, int* errorCode) {
    auto fail = [&](int code, const std::string& what) {
        if (error) {
            *error = path + ": " + what + std::strerror(code);
        }
        if (errorCode) {
            *errorCode = code;
        }
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(errno, "");
        return -1;
    }
    // ENOTTY and EINVAL mean the device has no exclusive mode, which is no reason to refuse it.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        // Saved first because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        fail(code, "cannot get exclusive access: ");
        return -1;
    }
    // TIOCEXCL does not stop a privileged opener, and terminal programs that share ports by
    // convention take a lock instead; either way a port someone else holds counts as busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        // Reported as EBUSY rather than EWOULDBLOCK, the same code open gives for a port in
        // exclusive mode, so callers test one value.
        fail(EBUSY, "locked by another process: ");
        return -1;
    }
    return fd;
}

bool requestLowLatency(int fd) {
    struct serial_struct info {};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) {
        return false;
    }
    if ((info.flags & ASYNC_LOW_LATENCY) != 0) {
        return true;
    }
    // Only this flag changes; the other driver settings go back as they were read.
    info.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

bool configure(int fd, uint32_t baud, std::string* error) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        if (error) {
            *error = std::string("line settings cannot be read: ") + std::strerror(errno);
        }
        return false;
    }
    // Raw: no input translation, no output processing, no echo or signals.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD);
    // With CBAUD cleared, BOTHER makes the kernel take the rate as a plain number from the speed
    // fields, so 125000 is stored as 125000. CLOCAL ignores the carrier line, which a bridge may
    // not drive.
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    // XON/XOFF characters are still set, as the bridge's drivers expect, though flow control is
    // off in both directions.
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        if (error) {
            *error = std::string("line settings refused: ") + std::strerror(errno);
        }
        return false;
    }
    return true;
}

int dtrLine() {
    return TIOCM_DTR;
}
int rtsLine() {
    return TIOCM_RTS;
}

bool setModemLine(int fd, int line, bool on) {
    // Both requests touch only the bits in the mask, so changing DTR leaves RTS as it was.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
        return true;
    }
    return errno == ENOTTY || errno == EINVAL;
}

void purge(int fd) {
    ::ioctl(fd, TCFLSH, TCIOFLUSH);
}

int queuedInput(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        return 0;
    }
    return n;
}

uint32_t currentBaud(int fd) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    // Read back from the driver, which may have settled on a rate near the one requested.
    return tio.c_ospeed;
}

} // namespace orvix::serial
