#pragma once
// The frames a target sends on its own in the stream protocols, and the generator that fills
// them from the target's channels.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/Rng.h"

namespace orvix::sim {

class Target;

enum class StreamMode { None, Uart, Keston, Orvix };

// 16-bit sum of the bytes.
uint16_t sum16(std::span<const uint8_t> bytes);

// "$" + two upper-case hexadecimal digits per byte of the big-endian words + "#OK".
std::string uartFrame(std::span<const uint16_t> words);
// 0x01, L (big-endian), ~L (big-endian), payload, checksum (big-endian), 0x04; the checksum is
// the 16-bit sum of the four header bytes and the payload.
std::vector<uint8_t> kestonFrame(std::span<const uint8_t> payload);
// "$ST", payload, checksum high and low (16-bit sum of the payload), "#OK".
std::vector<uint8_t> orvixFrame(std::span<const uint8_t> payload);
// False when the frame's bytes would mislead a receiver that frames on "$ST" and "#OK" alone:
// a '$','S','T' anywhere but the start or a '#','O','K' anywhere but the end.
bool orvixFrameIsClean(std::span<const uint8_t> frame);

// KESTON payload record types.
inline constexpr uint8_t kRecordTouchPoints = 1;
inline constexpr uint8_t kRecordDataBlock = 4;

// Data block of the binary streams: 32 big-endian words.
//   0..7   channel words picked by "data=N" (default REL0..7)
//   8..15  BASE0..7
//   16..23 SUM0..7 (BASE + REL)
//   24     keys over threshold (bit k = key k)
//   25     number of touch points (0 or 1)
//   26, 27 touch x and y (0xFFFF without touch)
//   28..30 zero
//   31     frame counter
inline constexpr std::size_t kStreamWords = 32;

class StreamSource {
public:
    StreamSource(Target& target, StreamMode mode);

    // The next frame at the target's current model time. `frameError` spoils it the way a
    // disturbed line would: a bad checksum or (KESTON) a bad length header.
    std::vector<uint8_t> nextFrame(bool frameError, Rng& rng);

    // The words 0..15 (UART) or 0..31 (binary streams) the next frame would carry.
    std::vector<uint16_t> words();

private:
    std::vector<uint16_t> wordsAndTouch(bool& touching, uint16_t& x, uint16_t& y);

    Target& target_;
    StreamMode mode_;
    uint16_t counter_ = 0;
    bool wasTouching_ = false;
};

} // namespace orvix::sim
