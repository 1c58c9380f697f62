#pragma once
// A bridge on another desk, reached over TCP through a serial server such as ser2net:
//   rfc2217://HOST:PORT  telnet with the com-port option, so the line settings travel
//   socket://HOST:PORT   the raw byte stream; the server's own line settings apply
// The socket takes the tty's place under CBridgePort: the same receive thread polls it, a
// closed connection reads as end of file and so as a lost device.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

enum class RemoteKind { Rfc2217, Socket };

struct RemoteAddress {
    RemoteKind kind = RemoteKind::Socket;
    std::string host;
    std::string port;
};

// A port name with a scheme ("name://...") is a remote one; anything else is a device path.
bool isRemotePortName(std::string_view name);
// Splits "scheme://HOST:PORT" ("[v6-address]:PORT" too). Fails with a reason for an unknown
// scheme, a missing host or a port outside 1..65535.
std::optional<RemoteAddress> parseRemoteAddress(std::string_view name, std::string* error);

class RemotePort {
public:
    // open() takes the kind from the name; the kind given here serves a port used without it.
    explicit RemotePort(RemoteKind kind = RemoteKind::Socket) : kind_(kind) {}

    // How long a connect, and the line-settings exchange after it, may take.
    static constexpr int kConnectTimeoutMs = 5000;

    // Connects and, for rfc2217, applies baud and 8N1, raises DTR and purges the server's
    // queues. Returns the non-blocking socket, or -1 with a reason.
    int open(const std::string& name, uint32_t baud, std::string* error);

    bool telnet() const { return kind_ == RemoteKind::Rfc2217; }
    // The rate the server reported after setting it (rfc2217 only; 0 otherwise).
    uint32_t serverBaud() const { return serverBaud_; }

    // Takes bytes read from the socket: strips telnet commands in place and returns how many
    // data bytes are left at the front. Answers the server wants go to `replies`.
    size_t takeData(uint8_t* bytes, size_t count, std::vector<uint8_t>& replies);
    // The bytes to send for `count` data bytes (0xFF doubled on a telnet link).
    void encode(const uint8_t* data, size_t count, std::vector<uint8_t>& out) const;
    // How many data bytes are fully contained in the first `sent` bytes of their encoding.
    size_t dataSent(const uint8_t* data, size_t count, size_t sent) const;
    // Drops DTR and RTS on the far port when the link closes, as a tty close does.
    std::vector<uint8_t> closingCommands() const;

private:
    enum class Rx { Data, Iac, Option, Sub, SubIac };
    void handleOption(uint8_t verb, uint8_t option, std::vector<uint8_t>& replies);
    void handleSub();
    bool exchangeLineSettings(uint32_t baud, std::string* error);

    RemoteKind kind_ = RemoteKind::Socket;
    int fd_ = -1;
    Rx rx_ = Rx::Data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_;
    // Telnet options in effect on each side, so that each request is answered once.
    bool weDo_[256] = {};
    bool theyDo_[256] = {};
    // Options we do not use, refused once each so that a repeated request ends the exchange.
    bool refusedThem_[256] = {};
    bool refusedUs_[256] = {};
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    uint32_t serverBaud_ = 0;
    unsigned settingsConfirmed_ = 0;
};

} // namespace orvix
