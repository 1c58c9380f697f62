/*
 * Turns samples of the target's channels into the framed byte sequences of the stream protocols.
 * StreamSource lays one sample out as 32 words, and the free functions wrap them in markers and,
 * for the binary protocols, a checksum. Two values carry over between frames: the counter sent as
 * word 31 and whether the previous frame had a touch. nextFrame moves both on, while words leaves
 * them alone and so can be called between frames.
 */
#include "sim/Streams.h"

#include "sim/Hex.h"
#include "sim/Target.h"

namespace orvix::sim {

namespace {

constexpr uint8_t kKestonStart = 0x01;
constexpr uint8_t kKestonEnd = 0x04;
constexpr std::size_t kUartWords = 16;
constexpr uint16_t kNoCoordinate = 0xFFFF;

void putWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w & 0xFF));
}

} // namespace

uint16_t sum16(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

std::string uartFrame(std::span<const uint16_t> words) {
    std::string out = "$";
    for (uint16_t w : words) {
        appendHexByte(out, static_cast<uint8_t>(w >> 8));
        appendHexByte(out, static_cast<uint8_t>(w & 0xFF));
    }
    return out + "#OK";
}

std::vector<uint8_t> kestonFrame(std::span<const uint8_t> payload) {
    const auto length = static_cast<uint16_t>(payload.size());
    std::vector<uint8_t> out;
    out.reserve(payload.size() + 8);
    out.push_back(kKestonStart);
    putWord(out, length);
    putWord(out, static_cast<uint16_t>(~length));
    out.insert(out.end(), payload.begin(), payload.end());
    // Summed before the checksum and end byte are appended; skipping byte 0 leaves the length, its
    // complement and the payload. A payload of the single byte 0x05 sums 00 01 FF FE 05 to 0x0203.
    const uint16_t checksum = sum16(std::span(out).subspan(1));
    putWord(out, checksum);
    out.push_back(kKestonEnd);
    return out;
}

std::vector<uint8_t> orvixFrame(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out{'$', 'S', 'T'};
    out.insert(out.end(), payload.begin(), payload.end());
    putWord(out, sum16(payload));
    out.insert(out.end(), {'#', 'O', 'K'});
    return out;
}

// Slides a three-byte view ending at i over the frame. The i > 2 test exempts the start marker and
// the i + 1 test the end marker. Checksum bytes are searched too, so a marker formed across
// payload and checksum also counts.
bool orvixFrameIsClean(std::span<const uint8_t> frame) {
    for (std::size_t i = 2; i < frame.size(); ++i) {
        if (i > 2 && frame[i - 2] == '$' && frame[i - 1] == 'S' && frame[i] == 'T') {
            return false;
        }
        if (i + 1 < frame.size() && frame[i - 2] == '#' && frame[i - 1] == 'O' && frame[i] == 'K') {
            return false;
        }
    }
    return true;
}

StreamSource::StreamSource(Target& target, StreamMode mode) : target_(target), mode_(mode) {}

std::vector<uint16_t> StreamSource::wordsAndTouch(bool& touching, uint16_t& x, uint16_t& y) {
    const ChannelFrame f = target_.channels();
    // Worked out from the same sample f, so the key bits match the delta words even if the model
    // time moves meanwhile.
    const uint8_t mask = target_.touchMask(f);
    const DataSelect select = target_.dataSelect();
    std::vector<uint16_t> w(kStreamWords, 0);
    for (int k = 0; k < kTouchChannels; ++k) {
        uint16_t first = f.rel[k];
        switch (select) {
        case DataSelect::Sum:
            first = static_cast<uint16_t>(f.base[k] + f.rel[k]);
            break;
        case DataSelect::Detect:
            first = (mask >> k) & 1 ? f.rel[k] : uint16_t{0};
            break;
        case DataSelect::Filtered:
            // The chip's filter takes the idle noise out of the delta.
            first = f.rel[k] > 12 ? f.rel[k] : uint16_t{0};
            break;
        case DataSelect::Rel:
            break;
        }
        w[k] = first;
        w[8 + k] = f.base[k];
        w[16 + k] = static_cast<uint16_t>(f.base[k] + f.rel[k]);
    }
    touching = f.touching;
    x = f.touching ? f.x : kNoCoordinate;
    y = f.touching ? f.y : kNoCoordinate;
    w[24] = mask;
    w[25] = f.touching ? 1 : 0;
    w[26] = x;
    w[27] = y;
    w[31] = counter_;
    return w;
}

std::vector<uint16_t> StreamSource::words() {
    bool touching;
    uint16_t x, y;
    auto w = wordsAndTouch(touching, x, y);
    if (mode_ == StreamMode::Uart) {
        w.resize(kUartWords);
    }
    return w;
}

std::vector<uint8_t> StreamSource::nextFrame(bool frameError, Rng& rng) {
    bool touching;
    uint16_t x, y;
    std::vector<uint16_t> w = wordsAndTouch(touching, x, y);
    std::vector<uint8_t> frame;

    if (mode_ == StreamMode::Uart) {
        w.resize(kUartWords);
        const std::string text = uartFrame(w);
        frame.assign(text.begin(), text.end());
    } else {
        std::vector<uint8_t> block;
        for (uint16_t v : w) {
            putWord(block, v);
        }
        if (mode_ == StreamMode::Keston) {
            std::vector<uint8_t> payload{kRecordDataBlock};
            putWord(payload, static_cast<uint16_t>(block.size()));
            payload.insert(payload.end(), block.begin(), block.end());
            // A touch-point record while the finger is down, and an empty one when it lifts.
            if (touching || wasTouching_) {
                // With a finger down the record is 2 + 4 * 1 = 6 bytes long: count, a zero byte, x
                // and y. On lifting it is 2, and wasTouching_ makes that empty record go out once.
                const uint8_t n = touching ? 1 : 0;
                payload.push_back(kRecordTouchPoints);
                putWord(payload, static_cast<uint16_t>(2 + 4 * n));
                payload.push_back(n);
                payload.push_back(0);
                if (touching) {
                    putWord(payload, x);
                    putWord(payload, y);
                }
            }
            frame = kestonFrame(payload);
            if (frameError) {
                // Offset 4 follows the start byte, two length bytes and the complement's high
                // byte; size - 2 is just before the end byte. The flip comes after the checksum
                // was computed, so nothing compensates for it.
                const std::size_t at = rng.chance(0.5) ? 4 : frame.size() - 2;
                frame[at] ^= 0x5A; // the complement of the length, or the checksum's low byte
            }
        } else {
            frame = orvixFrame(block);
            // The counter is the frame's free byte: skip values that would fake a marker.
            while (!orvixFrameIsClean(frame)) {
                // Word 31 is the last two bytes of the block. Rebuilding the frame makes the
                // checksum follow the new value, and the receiver sees a gap in the count.
                ++counter_;
                block[block.size() - 1] = static_cast<uint8_t>(counter_ & 0xFF);
                block[block.size() - 2] = static_cast<uint8_t>(counter_ >> 8);
                frame = orvixFrame(block);
            }
            if (frameError) {
                for (uint8_t flip : {0x5A, 0x21, 0x0F}) {
                    std::vector<uint8_t> bad = frame;
                    // Four from the end is the checksum's low byte, ahead of "#OK". A flip could
                    // itself complete a marker, so the first one that does not is used.
                    bad[bad.size() - 4] ^= flip;
                    if (orvixFrameIsClean(bad)) {
                        frame = std::move(bad);
                        break;
                    }
                }
            }
        }
    }
    wasTouching_ = touching;
    ++counter_;
    return frame;
}

} // namespace orvix::sim
