#pragma once
// A strict reading of Intel HEX text, for the tools that hand a file on to firmware that cannot
// be asked again: the bootloader's record buffer and the bridge's own upgrade. The lenient
// readers of the flash image load whatever they can; these say why a record or a file is not
// one the receiver can take whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

inline constexpr uint8_t kHexTypeData = 0x00;
inline constexpr uint8_t kHexTypeEnd = 0x01;
inline constexpr uint8_t kHexTypeSegment = 0x02;
inline constexpr uint8_t kHexTypeLinear = 0x04;

struct HexRecord {
    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

// One line (without its line end) as one record: ':' and hexadecimal pairs only, as many data
// bytes as its length byte says, and a checksum that makes the sum of all bytes 0. nullopt with
// the reason in `why` otherwise.
std::optional<HexRecord> parseHexRecord(std::string_view line, std::string* why = nullptr);

// Why `text` is not a whole HEX image of 16-bit addresses: a line that is not a record, a wrong
// checksum, a record type other than data, end and extended address, an extended address that
// is not 0 (the readers never apply one, so its data would land at the wrong place), or no end
// record. Empty lines are allowed; text after the end record is not read. nullopt when whole.
std::optional<std::string> wholeHexProblem(std::string_view text);

} // namespace orvix
