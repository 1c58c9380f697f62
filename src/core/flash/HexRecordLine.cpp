/*
 * Checks HEX text strictly and returns the first problem as a short reason. wholeHexProblem() cuts
 * the text into trimmed lines, has parseHexRecord() test the form of each one it reaches, then
 * judges the record type and adds the line number to the reason. It loads nothing:
 * LoadUpgradeImage() calls it first and passes the same text to the lenient reader afterwards.
 */
#include "core/flash/HexRecordLine.h"

#include "core/flash/HexText.h"
#include "core/util/Format.h"

namespace orvix {

namespace {

constexpr const char* kWhyNotRecord = "not a HEX record";
constexpr const char* kWhyLength = "its length byte does not match its data";
constexpr const char* kWhyChecksum = "wrong record checksum";
constexpr const char* kWhyType = "record type %02X";
constexpr const char* kWhyExtended = "extended address %04X beyond 64 KiB";
constexpr const char* kWhyNoEnd = "no end record";
constexpr const char* kLineReason = "line %u: %s";
constexpr size_t kRecordOverhead = 5; // length, address (2), type, checksum

void say(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    return line;
}

} // namespace

std::optional<HexRecord> parseHexRecord(std::string_view line, std::string* why) {
    // A colon followed by digit pairs has an odd length; the shortest record, ":00000001FF", has
    // 11 characters.
    if (line.empty() || line[0] != ':' || line.size() % 2 != 1) {
        say(why, kWhyNotRecord);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t k = 1; k + 1 < line.size(); k += 2) {
        const int hi = hextext::digit(line[k]);
        const int lo = hextext::digit(line[k + 1]);
        if (hi < 0 || lo < 0) {
            say(why, kWhyNotRecord);
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    // Guards the indexing below, which needs bytes[0] to bytes[3] and a checksum at the end.
    if (bytes.size() < kRecordOverhead) {
        say(why, kWhyNotRecord);
        return std::nullopt;
    }
    // A record with 16 data bytes must have 21 bytes in all.
    if (bytes.size() != bytes[0] + kRecordOverhead) {
        say(why, kWhyLength);
        return std::nullopt;
    }
    unsigned sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
    }
    // The checksum byte is part of the sum: 00 + 00 + 00 + 01 + FF is 0x100, which passes.
    if ((sum & 0xFF) != 0) {
        say(why, kWhyChecksum);
        return std::nullopt;
    }
    HexRecord r;
    r.length = bytes[0];
    r.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    r.type = bytes[3];
    r.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return r;
}

std::optional<std::string> wholeHexProblem(std::string_view text) {
    uint32_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a line end is still read; the rest then becomes empty and the loop
        // ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        std::string why;
        const auto r = parseHexRecord(line, &why);
        if (!r) {
            return strFormat(kLineReason, lineNo, why.c_str());
        }
        if (r->type == kHexTypeEnd) {
            // Success is possible only here, so text that runs out first is reported as having no
            // end record.
            return std::nullopt;
        }
        if (r->type == kHexTypeSegment || r->type == kHexTypeLinear) {
            // The two bytes read below exist only if this holds.
            if (r->data.size() != 2) {
                return strFormat(kLineReason, lineNo, kWhyNotRecord);
            }
            const unsigned base = static_cast<unsigned>(r->data[0] << 8 | r->data[1]);
            // A base of 0 leaves the addresses as they are, so ":020000040000FA" is accepted while
            // a base of 0001 is refused.
            if (base != 0) {
                return strFormat(kLineReason, lineNo, strFormat(kWhyExtended, base).c_str());
            }
        } else if (r->type != kHexTypeData) {
            return strFormat(kLineReason, lineNo, strFormat(kWhyType, r->type).c_str());
        }
    }
    return std::string(kWhyNoEnd);
}

} // namespace orvix
