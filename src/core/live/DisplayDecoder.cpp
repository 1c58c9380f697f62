/*
 * Cuts a reply's hexadecimal text into data bytes, joins them in pairs to 16-bit values and fills
 * the texts, bars, colours and graph values of a DecodedBlock. decodeBlock walks the bytes first,
 * then appends the second reply in the bridge-like modes, then fills the rows still left in
 * integer view. The row counter k runs through these steps, so their order decides which row a
 * value lands in.
 */
#include "core/live/DisplayDecoder.h"
#include "core/live/PollCommand.h"

#include <charconv>
#include <cstdlib>

namespace orvix {

namespace {
// The decoder runs once per poll: texts are built without printf.
void setHex2(std::string& out, uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.assign({kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]});
}
void setDecimal(std::string& out, int v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, res.ptr);
}
} // namespace

DecodedBlock::DecodedBlock() {
    byteText.fill("0");
    intText.fill("0");
    for (int r = 0; r < kChannelRows; ++r) {
        barColour[r] = barGroupColour(r);
    }
}

void decodeBlock(const DecodeInput& in, DecodedBlock& out) {
    const bool wide = in.mode == ProtocolMode::Keston || in.mode == ProtocolMode::Orvix;
    const int n = wide ? 64 : 32;
    out.byteCount = n;
    out.latestText.assign(in.latest);
    for (int r = 0; r < kChannelRows; ++r) {
        // The difference rows below set their own colours, so the group colours are restored for
        // each block; otherwise sign colours would stay after a switch to byte view.
        out.barColour[r] = barGroupColour(r);
    }

    int k = 0;
    for (int j = 0; j < n; ++j) {
        const uint32_t b = HexPairValue(in.latest, 1 + 2 * static_cast<size_t>(j));
        out.bytes[j] = static_cast<uint8_t>(b);
        if (j == 0) {
            out.firstDataByte = static_cast<uint8_t>(b);
        }
        if (j < kChannelRows) {
            setHex2(out.byteText[j], b);
        }
        if (!in.integerView) {
            if (j < kChannelRows) {
                out.bar[j] = b;
            }
            out.graph[j] = b;
        }
        if (j % 2 == 1) {
            // High byte first: the pairs 01 and 2C give 1 * 256 + 44 = 300, which goes to row j /
            // 2.
            const uint32_t w = out.bytes[j - 1] * 256u + b;
            if (k < kChannelRows) {
                setDecimal(out.intText[k], static_cast<int>(w));
            }
            if (in.integerView) {
                if (k < kChannelRows) {
                    out.bar[k] = w;
                }
                out.graph[k] = w;
            }
            ++k;
        }
    }

    const bool bridgeLike = in.mode == ProtocolMode::Bit10 || in.mode == ProtocolMode::Bit7 ||
                            in.mode == ProtocolMode::Uart;
    if (bridgeLike && !in.second.empty() && in.second[0] != '\0') {
        auto showSecond = [&](size_t firstPos) {
            // Fills up to four rows, one byte each. With 32 data bytes k is 16 here, so firstPos 1
            // fills rows 16 to 19 and firstPos 17 rows 20 to 23.
            for (size_t p = firstPos; p < firstPos + 8 && k < kChannelRows; p += 2) {
                const uint32_t v = HexPairValue(in.second, p);
                setHex2(out.intText[k], v);
                if (in.integerView) {
                    out.bar[k] = v;
                    out.graph[k] = v;
                }
                ++k;
            }
        };
        showSecond(1);
        if (in.sixthByteGiven) {
            showSecond(17);
        }
    }

    if (in.integerView) {
        for (int l = k; l < kChannelRows; ++l) {
            if (l >= 24) {
                // Row 24 shows value 0 minus value 8, and so on to row 31 with 7 minus 15. For 300
                // and 500 the text is -200, the bar 200 in the negative colour and the graph value
                // 0.
                const int d =
                    static_cast<int>(out.graph[l - 24]) - static_cast<int>(out.graph[l - 16]);
                setDecimal(out.intText[l], d);
                if (d > 0) {
                    out.bar[l] = static_cast<uint32_t>(d);
                    out.barColour[l] = kBarPositiveDifference;
                    out.graph[l] = static_cast<uint32_t>(d);
                } else {
                    out.bar[l] = static_cast<uint32_t>(std::abs(d));
                    out.barColour[l] = kBarNegativeDifference;
                    out.graph[l] = 0;
                }
            } else {
                out.bar[l] = 0;
                out.graph[l] = 0;
                out.intText[l] = "0";
            }
        }
    }
    ++out.sequence;
}

} // namespace orvix
