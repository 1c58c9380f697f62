#pragma once
// Turns one poll block into what the live data panel and the graphs show. The decoder keeps its
// output between blocks: a row a block does not reach keeps its last texts and values.
#include "core/link/ProtocolMode.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

inline constexpr int kChannelRows = 32;
inline constexpr int kGraphValues = 64;

// Bar colours as 0x00BBGGRR: one per group of 8 rows, and the difference rows' sign colours.
inline constexpr std::array<uint32_t, 4> kBarGroupColours = {0x64C800, 0x0064C8, 0xC86400,
                                                             0x646464};
inline constexpr uint32_t kBarPositiveDifference = 0x000000;
inline constexpr uint32_t kBarNegativeDifference = 0x0000FF;

inline constexpr uint32_t barGroupColour(int row) {
    return kBarGroupColours[(row / 8) & 3];
}

struct DecodedBlock {
    std::array<std::string, kChannelRows> byteText; // column "Byte": "%02X"
    std::array<std::string, kChannelRows> intText;  // column "Int": "%d"
    std::array<uint32_t, kChannelRows> bar{};
    std::array<uint32_t, kChannelRows> barColour{};
    std::array<uint32_t, kGraphValues> graph{};
    std::array<uint8_t, kGraphValues> bytes{};
    int byteCount = 0; // data bytes decoded from the latest block (32 or 64)
    uint8_t firstDataByte = 0;
    std::string latestText; // shown in the message bar
    uint64_t sequence = 0;  // counts decoded blocks

    DecodedBlock();
};

struct DecodeInput {
    std::string_view latest; // '$', digit pairs, ending
    std::string_view second; // reply of the second poll command, or empty
    ProtocolMode mode = ProtocolMode::Bit10;
    bool integerView = false;
    bool sixthByteGiven = false; // byte 6 of the poll command was given
};

// Decodes one block into `out` (updating it in place).
void decodeBlock(const DecodeInput& in, DecodedBlock& out);

} // namespace orvix
