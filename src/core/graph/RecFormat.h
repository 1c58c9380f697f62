#pragma once
// The .rec recording: one line per poll, the bridge's reply text followed by TAB LF. A reader
// takes every stretch from '$' to the next '#' as one record and every run of four (or, in the
// byte conversion, two) characters inside it as one value; everything outside records is
// ignored.
#include <cstdint>
#include <string_view>

namespace orvix::graph {

// Line end written after each recorded reply.
inline constexpr std::string_view kRecLineEnd = "\t\n";

// Two characters read as a base-16 number the way the recorder's readers always have: upper
// or lower case, reading stops at the first character that is not a hexadecimal digit (so a
// pair with a bad first character counts 0). No sign, blank or prefix is taken.
uint32_t hexPairValue(char hi, char lo);

// Byte-at-a-time record reader shared by the replay and the conversions.
class RecParser {
public:
    enum class Event { None, Value, RecordEnd };

    // digitsPerValue: 4 (16-bit values, high byte first) or 2 (bytes).
    explicit RecParser(int digitsPerValue = 4) : digits_(digitsPerValue == 2 ? 2 : 4) {}

    // Feeds one byte. After Event::Value, index() and value() describe the completed value.
    Event feed(char c);

    // Position of the last completed value within its record (0, 1, 2, ...).
    uint64_t index() const { return index_ - 1; }
    uint32_t value() const { return value_; }
    bool inRecord() const { return inRecord_; }

private:
    int digits_;
    bool inRecord_ = false;
    char token_[4] = {};
    int tokenLen_ = 0;
    uint64_t index_ = 0;
    uint32_t value_ = 0;
};

} // namespace orvix::graph
