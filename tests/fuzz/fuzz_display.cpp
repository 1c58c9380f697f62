// The display decoder on the blocks the poll worker hands it: the first byte picks the protocol
// mode, the Byte/Integer view and whether the poll command's sixth byte was given, the second
// where the rest splits into the latest block and the second block. Blocks of any length and
// content (the reply buffer's 2048 bytes and beyond) decode without faults, twice in a row as
// the decoder keeps its output between blocks, and the decoded bytes count 32 or 64.
#include "core/live/DisplayDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvix;
    if (size < 2) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t cut = std::min<size_t>(rest.size(), data[1] * rest.size() / 255);
    DecodeInput in;
    in.mode = static_cast<ProtocolMode>(data[0] % 5);
    in.integerView = (data[0] & 0x10) != 0;
    in.sixthByteGiven = (data[0] & 0x20) != 0;
    in.latest = rest.substr(0, cut);
    in.second = rest.substr(cut);
    static DecodedBlock out;
    const uint64_t before = out.sequence;
    for (int i = 0; i < 2; ++i) {
        decodeBlock(in, out);
        const bool wide = in.mode == ProtocolMode::Keston || in.mode == ProtocolMode::Orvix;
        if (out.byteCount != (wide ? 64 : 32)) {
            std::abort();
        }
        for (int row = 0; row < kChannelRows; ++row) {
            if (out.byteText[static_cast<size_t>(row)].size() > 11 ||
                out.intText[static_cast<size_t>(row)].size() > 11) {
                std::abort();
            }
        }
    }
    if (out.sequence != before + 2) {
        std::abort();
    }
    return 0;
}
