// Remote port names and the telnet byte stream, without a server.
#include "core/link/RemotePort.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

TEST(RemoteAddress, ParsesSchemesHostsAndPorts) {
    const struct {
        const char* name;
        bool ok;
        RemoteKind kind;
        const char* host;
        const char* port;
        const char* why;
    } cases[] = {
        {"rfc2217://bench-pc:2000", true, RemoteKind::Rfc2217, "bench-pc", "2000", ""},
        {"socket://10.0.0.7:4001/", true, RemoteKind::Socket, "10.0.0.7", "4001", ""},
        {"rfc2217://[::1]:7000", true, RemoteKind::Rfc2217, "::1", "7000", ""},
        {"telnet://h:1", false, {}, "", "", "unknown scheme 'telnet'"},
        {"rfc2217://h", false, {}, "", "", "no port number"},
        {"rfc2217://:2000", false, {}, "", "", "no host name"},
        {"socket://h:0", false, {}, "", "", "from 1 to 65535"},
        {"socket://h:65536", false, {}, "", "", "from 1 to 65535"},
        {"socket://h:99999999999999999999", false, {}, "", "", "from 1 to 65535"},
        {"socket://h:20a0", false, {}, "", "", "from 1 to 65535"},
        {"socket://[::1]2000", false, {}, "", "", "[ADDRESS]:PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isRemotePortName(c.name));
        std::string why;
        const auto a = parseRemoteAddress(c.name, &why);
        ASSERT_EQ(a.has_value(), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(a->kind, c.kind);
            EXPECT_EQ(a->host, c.host);
            EXPECT_EQ(a->port, c.port);
        } else {
            EXPECT_EQ(why.rfind(std::string(c.name) + ": ", 0), 0u) << why;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    for (const char* path : {"/dev/ttyUSB0", "ttyACM0", "/dev/serial/by-id/usb-x:y"}) {
        EXPECT_FALSE(isRemotePortName(path)) << path;
    }
}

// The decoder keeps its state across reads: an escaped 0xFF, a command or a subnegotiation cut
// between two chunks still comes out as the data alone, and a request is answered once.
TEST(RemoteTelnet, StripsCommandsAcrossChunkBoundaries) {
    const std::vector<uint8_t> wire = {
        '$',  0xFF, 0xFF, 'a',                                // escaped 0xFF data byte
        0xFF, 0xFB, 0x01,                                     // WILL ECHO: refused
        0xFF, 0xFA, 44,   107,  0x30, 0xFF, 0xFF, 0xFF, 0xF0, // modem-state notification
        0xFF, 0xF1,                                           // NOP
        '#',  'O',  'K',  0xFF, 0xFD, 0x18,                   // DO TERMINAL-TYPE: refused
        0xFF, 0xFB, 0x01,                                     // WILL ECHO again: no answer
    };
    const std::vector<uint8_t> data = {'$', 0xFF, 'a', '#', 'O', 'K'};
    const std::vector<uint8_t> answers = {0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x18};
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        RemotePort port(RemoteKind::Rfc2217);
        std::vector<uint8_t> bytes = wire;
        std::vector<uint8_t> replies;
        const size_t first = port.takeData(bytes.data(), cut, replies);
        std::vector<uint8_t> got(bytes.begin(), bytes.begin() + static_cast<long>(first));
        const size_t second = port.takeData(bytes.data() + cut, wire.size() - cut, replies);
        got.insert(got.end(), bytes.begin() + static_cast<long>(cut),
                   bytes.begin() + static_cast<long>(cut + second));
        EXPECT_EQ(got, data);
        EXPECT_EQ(replies, answers);
    }
}

TEST(RemoteTelnet, EscapesDataAndCountsWhatWentOut) {
    RemotePort port(RemoteKind::Rfc2217);
    const std::vector<uint8_t> data = {'+', 0xFF, 0x00, 0xFF};
    std::vector<uint8_t> wire;
    port.encode(data.data(), data.size(), wire);
    EXPECT_EQ(wire, (std::vector<uint8_t>{'+', 0xFF, 0xFF, 0x00, 0xFF, 0xFF}));
    // A write cut inside an escape pair has not sent that byte yet.
    const size_t expected[] = {0, 1, 1, 2, 3, 3, 4};
    for (size_t sent = 0; sent <= wire.size(); ++sent) {
        EXPECT_EQ(port.dataSent(data.data(), data.size(), sent), expected[sent]) << sent;
    }
}

} // namespace
} // namespace orvix
