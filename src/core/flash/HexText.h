#pragma once
// The lenient field reader under every HEX and DM reader: a field is a fixed number of
// characters whose value is that of its leading hexadecimal digits, so a field without one reads
// 0 and nothing in the text is ever rejected.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/util/HexDigit.h"

namespace orvix::hextext {

inline int digit(char c) {
    return hexDigit(c);
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // 1-based line of the next character.
    uint32_t line() const { return line_; }

    // Moves past the next `c`; false (at the end) when there is none.
    bool skipPast(char c) {
        while (pos_ < text_.size()) {
            const char x = text_[pos_++];
            if (x == c) {
                return true;
            }
            if (x == '\n') {
                ++line_;
            }
        }
        return false;
    }

    // Reads `width` characters (fewer at the end of the text) as one field.
    uint32_t field(size_t width = 2) {
        uint32_t value = 0;
        bool digits = true;
        for (size_t i = 0; i < width && pos_ < text_.size(); ++i) {
            const char x = text_[pos_++];
            if (x == '\n') {
                ++line_;
            }
            const int d = digit(x);
            if (d < 0) {
                digits = false;
            } else if (digits) {
                value = value * 16 + static_cast<uint32_t>(d);
            }
        }
        return value;
    }

    // The next `n` characters (fewer at the end), without moving past them.
    std::string_view peek(size_t n) const {
        return pos_ < text_.size() ? text_.substr(pos_, n) : std::string_view();
    }
    // Moves past `n` characters (fewer at the end).
    void skip(size_t n) {
        for (size_t i = 0; i < n && pos_ < text_.size(); ++i) {
            take();
        }
    }
    // The rest of the current line without its line end (LF, or CR LF); moves past the LF.
    std::string_view restOfLine() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '\n') {
            ++pos_;
        }
        std::string_view line = text_.substr(start, pos_ - start);
        if (pos_ < text_.size()) {
            ++pos_;
            ++line_;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return line;
    }

    // One character (0 at the end).
    char take() {
        if (pos_ >= text_.size()) {
            return 0;
        }
        const char x = text_[pos_++];
        if (x == '\n') {
            ++line_;
        }
        return x;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
};

} // namespace orvix::hextext
