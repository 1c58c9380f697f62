#pragma once
// The poll command and the hexadecimal readers of reply text.
#include "core/link/ProtocolMode.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct PollCommands {
    std::string poll;   // empty in the stream modes: SendCommand then waits for a frame
    std::string second; // 10-bit reads of bytes 5 and 6, or empty
    std::array<uint8_t, 6> bytes{};
};

// Hexadecimal byte pairs from a read or write text, at most maxBytes: a digit or lower-case a-f
// followed by another starts a pair; everything else (blanks, commas, upper case) is skipped.
std::vector<uint8_t> scanHexPairs(std::string_view text, size_t maxBytes);

// Up to 6 byte pairs from the read text: a digit or lower-case a-f followed by another starts a
// pair; everything else (blanks, commas, upper case) is skipped. Missing bytes are 0xFF.
std::array<uint8_t, 6> parseReadBytes(std::string_view readText);

PollCommands BuildPollCommand(std::string_view readText, ProtocolMode mode, uint32_t slaveAddress,
                              uint32_t readByteCount);

// The setting bar's write: up to 5 byte pairs of the write text as "$ZQ10wbit,…#ZQ" (10BIT) or
// "$ZQ7wbit,…#OK" (7BIT) with the slave address's low byte; empty in the other modes or when the
// text holds no pair.
std::string BuildWriteCommand(std::string_view writeText, ProtocolMode mode, uint32_t slaveAddress);

// The value of 2 (or, with four, 4) hexadecimal characters at pos; characters that are not
// hexadecimal, and positions past the end, count as 0.
uint32_t HexPairValue(std::string_view text, size_t pos, bool four = false);

} // namespace orvix
