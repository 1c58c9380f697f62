/*
 * Turns the user's read and write texts into command strings for the current protocol mode, and
 * reads hexadecimal digits back out of replies. Both texts go through scanHexPairs, so they follow
 * the same pair rules. The mode then picks the command builder, and modes without one yield empty
 * strings.
 */
#include "core/live/PollCommand.h"
#include "core/link/BridgeCommands.h"
#include "core/util/HexDigit.h"

namespace orvix {

namespace {
bool isPairChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
// A character that is not a digit counts 0.
uint8_t nibble(char c) {
    const int d = hexDigit(c);
    return static_cast<uint8_t>(d < 0 ? 0 : d);
}
} // namespace

std::vector<uint8_t> scanHexPairs(std::string_view text, size_t maxBytes) {
    std::vector<uint8_t> bytes;
    // A pair moves on two characters, a mismatch one, so "0x80" gives 0x80 and "801" gives 0x80
    // with the lone 1 dropped.
    for (size_t i = 0; i + 1 < text.size() && bytes.size() < maxBytes;) {
        if (isPairChar(text[i]) && isPairChar(text[i + 1])) {
            bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes;
}

std::array<uint8_t, 6> parseReadBytes(std::string_view text) {
    std::array<uint8_t, 6> bytes;
    // 0xFF marks a missing byte, so a typed "ff" cannot be told from one left out.
    bytes.fill(0xFF);
    const std::vector<uint8_t> found = scanHexPairs(text, bytes.size());
    std::copy(found.begin(), found.end(), bytes.begin());
    return bytes;
}

std::string BuildWriteCommand(std::string_view writeText, ProtocolMode mode,
                              uint32_t slaveAddress) {
    constexpr size_t kMaxWriteBytes = 5;
    const std::vector<uint8_t> found = scanHexPairs(writeText, kMaxWriteBytes);
    const std::vector<uint32_t> data(found.begin(), found.end());
    switch (mode) {
    case ProtocolMode::Bit10:
        return cmdWrite10(slaveAddress & 0xFF, data);
    case ProtocolMode::Bit7:
        return cmdWrite7(slaveAddress & 0xFF, data);
    default:
        return {};
    }
}

PollCommands BuildPollCommand(std::string_view readText, ProtocolMode mode, uint32_t slaveAddress,
                              uint32_t readByteCount) {
    PollCommands out;
    out.bytes = parseReadBytes(readText);
    const auto& b = out.bytes;
    switch (mode) {
    case ProtocolMode::Bit10:
        // The address sits in the low byte and the read count in the next: address 0x48 with count
        // 16 gives 0x1048. A count of 256 wraps to 0.
        out.poll = cmdRead10((slaveAddress & 0xFF) | ((readByteCount * 256) & 0xFF00), b[0], b[1],
                             b[2], b[3]);
        if (b[4] != 0xFF) {
            out.second = cmdRead10(slaveAddress & 0xFF, b[4], b[5], 0xFF, 0xFF);
        }
        break;
    case ProtocolMode::Bit7: {
        // Here the first read byte is a count, held to 1..32: "80" is 128 and becomes 32, as does
        // an empty text through its 0xFF filler.
        uint32_t count = b[0];
        count = count == 0 ? 1 : (count > 32 ? 32 : count);
        out.poll = cmdRead7(count);
        break;
    }
    default:
        break;
    }
    return out;
}

uint32_t HexPairValue(std::string_view text, size_t pos, bool four) {
    const size_t digits = four ? 4 : 2;
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        // A position past the end reads as NUL, which nibble counts as 0, so a short reply decodes
        // to zeros.
        const char c = pos + i < text.size() ? text[pos + i] : '\0';
        v = v << 4 | nibble(c);
    }
    return v;
}

} // namespace orvix
