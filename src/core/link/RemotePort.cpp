/*
 * Opens a serial port served over TCP, either as a plain socket or as a telnet stream with RFC
 * 2217 line settings. Opening parses the name, connects, and for telnet negotiates options and
 * settings before the descriptor is returned. After that the object works as a filter: received
 * bytes go through takeData, which removes telnet sequences and produces replies, and outgoing
 * bytes through encode. The decoder position, option states and confirmed settings are members,
 * because the negotiation and later reads share them.
 */
#include "core/link/RemotePort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;

// Telnet (RFC 854) and its com-port option (RFC 2217).
constexpr uint8_t kIac = 255;
// takeData tests the four verbs as one range, from kWill (251) to kDont (254).
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptSuppressGoAhead = 3;
constexpr uint8_t kOptComPort = 44;
constexpr uint8_t kSetBaud = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerReply = 100; // the server answers command N with N + 100
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopOne = 1;
constexpr uint8_t kFlowNone = 1;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOff = 12;
constexpr uint8_t kPurgeBoth = 3;
// A subnegotiation longer than any the com-port option uses is cut, not grown without bound.
constexpr size_t kSubLimit = 64;

// The options accepted in either direction; handleOption refuses the rest.
bool wanted(uint8_t option) {
    return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
}

// Builds one com-port command. Value bytes of 255 are doubled, or the receiver would take them for
// the start of the end mark. Setting 115200 baud (0x0001C200) gives 255 250 44 1 0 1 194 0 255
// 240.
void appendSub(std::vector<uint8_t>& out, uint8_t command, const std::vector<uint8_t>& value) {
    out.insert(out.end(), {kIac, kSb, kOptComPort, command});
    for (uint8_t b : value) {
        out.push_back(b);
        if (b == kIac) {
            out.push_back(kIac);
        }
    }
    out.insert(out.end(), {kIac, kSe});
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0, because poll takes a negative timeout as waiting forever. A remainder under
    // one millisecond also becomes 0, which callers treat as expired.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sends everything or fails: a partial write continues at `done`, and a full socket buffer is
// waited out until the deadline. After a failure some of the bytes may already have gone out.
bool sendAll(int fd, const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (msLeft(deadline) == 0 || ::poll(&p, 1, msLeft(deadline)) <= 0) {
            return false;
        }
    }
    return true;
}

// Connects to one of the host's addresses within the deadline; -1 with a reason otherwise.
int connectTcp(const RemoteAddress& a, Clock::time_point deadline, std::string* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (const int rc = ::getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &list); rc != 0) {
        *why = "cannot resolve " + a.host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    *why = "no address for " + a.host;
    // Addresses are tried in order until one connects. They share one deadline, so a slow first
    // address leaves less time for the others.
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai->ai_protocol);
        if (fd < 0) {
            *why = std::strerror(errno);
            continue;
        }
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            // A non-blocking connect finishes in the background. The socket turns writable on
            // success and on failure alike, so SO_ERROR has to tell which; it stores 0 in err on
            // success.
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int rc = ::poll(&p, 1, msLeft(deadline));
                socklen_t len = sizeof err;
                if (rc <= 0) {
                    err = ETIMEDOUT;
                } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                    err = errno;
                }
            }
        }
        if (err != 0) {
            *why = std::strerror(err);
            ::close(fd);
            // Back to -1 so that the loop goes on to the next address; `why` keeps the latest
            // failure for the caller.
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        return -1;
    }
    // Every poll is one short command and one short reply: without NODELAY each would wait for
    // the peer's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A peer that vanishes without closing (cable, power) turns into a lost link within seconds
    // instead of a connection that looks open for hours.
    const int idle = 5, interval = 2, probes = 3;
    // By the keepalive values, an idle link is probed after 5 s and then every 2 s, up to 3 times:
    // about 5 + 3 * 2 = 11 s. The user timeout covers the other case, sent data that stays
    // unacknowledged for 10 s.
    const unsigned userTimeoutMs = 10000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    return fd;
}

} // namespace

// Tests for the separator alone. A name with an unknown scheme also counts as remote and is then
// rejected with a message by parseRemoteAddress.
bool isRemotePortName(std::string_view name) {
    return name.find("://") != std::string_view::npos;
}

std::optional<RemoteAddress> parseRemoteAddress(std::string_view name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<RemoteAddress> {
        if (error) {
            *error = std::string(name) + ": " + why;
        }
        return std::nullopt;
    };
    const size_t sep = name.find("://");
    if (sep == std::string_view::npos) {
        return fail("not a remote port (rfc2217://HOST:PORT or socket://HOST:PORT)");
    }
    RemoteAddress a;
    const std::string_view scheme = name.substr(0, sep);
    if (scheme == "rfc2217") {
        a.kind = RemoteKind::Rfc2217;
    } else if (scheme == "socket") {
        a.kind = RemoteKind::Socket;
    } else {
        return fail("unknown scheme '" + std::string(scheme) +
                    "' (rfc2217://HOST:PORT or socket://HOST:PORT)");
    }
    std::string_view rest = name.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    std::string_view host;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the one before the port. In
    // "[::1]:4000" the ']' is at 4, so the host is "::1" and the port starts at 6.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return fail("expected [ADDRESS]:PORT");
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return fail("no port number (HOST:PORT)");
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    // rest cannot be empty here, since a text without a colon has already failed.
    const bool bracketed = rest.front() == '[';
    // A colon left in an unbracketed host means a bare IPv6 address: "::1:4000" splits at its last
    // colon into "::1" and "4000" and is refused instead of guessed at.
    if (host.empty() || (!bracketed && host.find_first_of("/:") != std::string_view::npos)) {
        return fail("no host name");
    }
    unsigned long number = 0;
    for (char c : port) {
        // The size test comes before the next digit is added, so the number stays below 655360
        // however long the text is.
        if (c < '0' || c > '9' || number > 65535) {
            return fail("port must be a number from 1 to 65535");
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    // Catches what the loop lets through: no digits, 0, and five-digit values such as 65536.
    if (port.empty() || number < 1 || number > 65535) {
        return fail("port must be a number from 1 to 65535");
    }
    a.host = std::string(host);
    a.port = std::string(port);
    return a;
}

// Returns the descriptor, which is also kept in fd_, or -1 with a reason. `error` must not be null
// here. A failed connection or settings exchange leaves fd_ at -1 with no socket open.
int RemotePort::open(const std::string& name, uint32_t baud, std::string* error) {
    std::string why;
    const auto address = parseRemoteAddress(name, &why);
    if (!address) {
        *error = why;
        return -1;
    }
    kind_ = address->kind;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    fd_ = connectTcp(*address, deadline, &why);
    if (fd_ < 0) {
        *error = name + ": " + why;
        return -1;
    }
    if (telnet() && !exchangeLineSettings(baud, &why)) {
        ::close(fd_);
        fd_ = -1;
        *error = name + ": " + why;
        return -1;
    }
    return fd_;
}

bool RemotePort::exchangeLineSettings(uint32_t baud, std::string* error) {
    // One deadline for the whole exchange, not per read. It starts afresh after the connection,
    // which had its own.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    std::vector<uint8_t> out = {kIac, kWill, kOptComPort,        kIac, kWill, kOptBinary,
                                kIac, kDo,   kOptBinary,         kIac, kWill, kOptSuppressGoAhead,
                                kIac, kDo,   kOptSuppressGoAhead};
    // The offers count as in force before they are sent. The server's DO and WILL answers then
    // change nothing in handleOption and get no reply, which would otherwise start another round.
    weDo_[kOptComPort] = weDo_[kOptBinary] = weDo_[kOptSuppressGoAhead] = true;
    theyDo_[kOptBinary] = theyDo_[kOptSuppressGoAhead] = true;
    if (!sendAll(fd_, out, deadline)) {
        *error = std::string("cannot send: ") + std::strerror(errno);
        return false;
    }
    // Reads until `done` holds; whatever data the far port sends meanwhile is stale and goes,
    // as a purge on open discards what a local tty had queued.
    auto readUntil = [&](auto done) {
        uint8_t buf[512];
        std::vector<uint8_t> replies;
        // The condition is tested before each wait, so an answer that came along with an earlier
        // read is not waited for again.
        while (!done()) {
            pollfd p{fd_, POLLIN, 0};
            if (msLeft(deadline) == 0 || ::poll(&p, 1, msLeft(deadline)) <= 0) {
                *error = "no answer from the serial server within " +
                         std::to_string(kConnectTimeoutMs / 1000) + " s";
                return false;
            }
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                *error = n == 0 ? std::string("the serial server closed the connection")
                                : std::string(std::strerror(errno));
                return false;
            }
            replies.clear();
            if (n > 0) {
                // The count of data bytes is ignored, which discards the data; the call is made
                // for its effect on the option and settings state.
                takeData(buf, static_cast<size_t>(n), replies);
            }
            if (!replies.empty() && !sendAll(fd_, replies, deadline)) {
                *error = std::string("cannot send: ") + std::strerror(errno);
                return false;
            }
        }
        return true;
    };
    // The com-port commands have a meaning just after the server agreed to the option, so its DO
    // or DONT is awaited first.
    if (!readUntil([&] { return comPortAgreed_ || comPortRefused_; })) {
        return false;
    }
    if (comPortRefused_) {
        *error = "the serial server refuses RFC 2217 line settings (serve it with a "
                 "telnet(rfc2217) accepter, or use socket://)";
        return false;
    }
    out.clear();
    // The baud rate travels as four bytes, highest first. All the commands go out in one send.
    appendSub(out, kSetBaud,
              {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
               static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)});
    appendSub(out, kSetDataSize, {8});
    appendSub(out, kSetParity, {kParityNone});
    appendSub(out, kSetStopSize, {kStopOne});
    appendSub(out, kSetControl, {kFlowNone});
    appendSub(out, kSetControl, {kDtrOn});
    appendSub(out, kPurgeData, {kPurgeBoth});
    if (!sendAll(fd_, out, deadline)) {
        *error = std::string("cannot send: ") + std::strerror(errno);
        return false;
    }
    // The flow control, DTR and purge commands have no bit here, so their answers are not waited
    // for.
    constexpr unsigned kAllSettings = 0xF; // baud, data size, parity, stop size
    if (!readUntil([&] { return settingsConfirmed_ == kAllSettings; })) {
        return false;
    }
    // The server answers with the rate it really uses, which can differ from the one asked for; a
    // mismatch fails the open.
    if (serverBaud_ != baud) {
        *error = "the far port runs at " + std::to_string(serverBaud_) + " baud, not " +
                 std::to_string(baud);
        return false;
    }
    return true;
}

// Filters the buffer in place and returns how many data bytes now stand at its front; the caller
// sends `replies`. The state is kept in members, so a sequence split across two reads is
// continued. On a telnet link 41 FF FF 42 becomes 41 FF 42 with a result of 3.
size_t RemotePort::takeData(uint8_t* bytes, size_t count, std::vector<uint8_t>& replies) {
    if (fd_ >= 0) {
        // Acknowledge at once: a server that holds back the rest of a reply until the first part
        // is acknowledged (Nagle) would otherwise wait out our delayed ACK on every poll. The
        // kernel clears the flag again, so it is renewed after each read.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    if (!telnet()) {
        return count;
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (rx_) {
        case Rx::Data:
            if (b == kIac) {
                rx_ = Rx::Iac;
            } else {
                // kept cannot pass i, so writing here does not overwrite bytes still to be read.
                bytes[kept++] = b;
            }
            break;
        case Rx::Iac:
            if (b == kIac) {
                bytes[kept++] = b; // an escaped 0xFF data byte
                rx_ = Rx::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                rx_ = Rx::Option;
            } else if (b == kSb) {
                sub_.clear();
                rx_ = Rx::Sub;
            } else {
                rx_ = Rx::Data; // NOP, GA and the like carry nothing for us
            }
            break;
        case Rx::Option:
            handleOption(verb_, b, replies);
            rx_ = Rx::Data;
            break;
        case Rx::Sub:
            // A 255 inside a subnegotiation is either half of a doubled value byte or the start of
            // the end mark; the next byte decides. Past the limit bytes are dropped, but the end
            // mark is still recognised.
            if (b == kIac) {
                rx_ = Rx::SubIac;
            } else if (sub_.size() < kSubLimit) {
                sub_.push_back(b);
            }
            break;
        case Rx::SubIac:
            if (b == kSe) {
                handleSub();
                rx_ = Rx::Data;
            } else {
                if (b == kIac && sub_.size() < kSubLimit) {
                    sub_.push_back(b);
                }
                rx_ = Rx::Sub;
            }
            break;
        }
    }
    return kept;
}

// Answers just when a request changes the recorded state, so two peers cannot keep confirming to
// each other. A refusal is recorded as well, so an unwanted option is declined once and repeats
// get no answer.
void RemotePort::handleOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& replies) {
    auto answer = [&](uint8_t v) { replies.insert(replies.end(), {kIac, v, option}); };
    switch (verb) {
    case kWill:
        if (wanted(option) && !theyDo_[option]) {
            theyDo_[option] = true;
            answer(kDo);
        } else if (!wanted(option) && !refusedThem_[option]) {
            refusedThem_[option] = true;
            answer(kDont);
        }
        break;
    case kWont:
        if (theyDo_[option]) {
            theyDo_[option] = false;
            answer(kDont);
        }
        break;
    case kDo:
        // Recorded apart from weDo_, which is already true from our own offer and so cannot show
        // that the server agreed.
        if (option == kOptComPort) {
            comPortAgreed_ = true;
        }
        if (wanted(option) && !weDo_[option]) {
            weDo_[option] = true;
            answer(kWill);
        } else if (!wanted(option) && !refusedUs_[option]) {
            refusedUs_[option] = true;
            answer(kWont);
        }
        break;
    case kDont:
        if (option == kOptComPort) {
            // A DONT counts as a refusal just when no agreement came before it.
            comPortRefused_ = !comPortAgreed_;
        }
        if (weDo_[option]) {
            weDo_[option] = false;
            answer(kWont);
        }
        break;
    default:
        break;
    }
}

void RemotePort::handleSub() {
    // sub_ holds the option, the command and then the value, so a usable answer has at least three
    // bytes.
    if (sub_.size() < 3 || sub_[0] != kOptComPort) {
        return;
    }
    switch (sub_[1]) {
    case kServerReply + kSetBaud:
        // Four value bytes follow the two header bytes. 44 101 0 1 194 0 gives 65536 + 194 * 256 =
        // 115200.
        if (sub_.size() >= 6) {
            serverBaud_ = static_cast<uint32_t>(sub_[2]) << 24 |
                          static_cast<uint32_t>(sub_[3]) << 16 |
                          static_cast<uint32_t>(sub_[4]) << 8 | sub_[5];
            settingsConfirmed_ |= 1u;
        }
        break;
    case kServerReply + kSetDataSize:
        // For this and the next two settings the arrival of an answer is recorded, not its value.
        settingsConfirmed_ |= 2u;
        break;
    case kServerReply + kSetParity:
        settingsConfirmed_ |= 4u;
        break;
    case kServerReply + kSetStopSize:
        settingsConfirmed_ |= 8u;
        break;
    default:
        break; // line and modem state notifications are not used
    }
}

// Replaces the contents of `out` with the bytes to put on the wire. On a telnet link a data byte
// of 255 is doubled, the reverse of what takeData undoes.
void RemotePort::encode(const uint8_t* data, size_t count, std::vector<uint8_t>& out) const {
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (telnet() && data[i] == kIac) {
            out.push_back(kIac);
        }
    }
}

// Converts a count of encoded bytes that went out into a count of the caller's data bytes. A
// doubled 255 counts when both halves are sent: for data 41 FF 42 on a telnet link, sent = 2 gives
// 1 and sent = 3 gives 2.
size_t RemotePort::dataSent(const uint8_t* data, size_t count, size_t sent) const {
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        used += telnet() && data[i] == kIac ? 2 : 1;
        if (used > sent) {
            return i;
        }
    }
    return count;
}

// Builds the commands that drop DTR and RTS at the far port, for the caller to send while the
// connection is still open. A plain socket has no such commands, so the result is empty.
std::vector<uint8_t> RemotePort::closingCommands() const {
    std::vector<uint8_t> out;
    if (telnet()) {
        appendSub(out, kSetControl, {kDtrOff});
        appendSub(out, kSetControl, {kRtsOff});
    }
    return out;
}

} // namespace orvix
