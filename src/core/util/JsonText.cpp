/*
 * Builds JSON string literals from text that may mix UTF-8 with raw 8-bit bytes. jsonQuoted walks
 * the bytes and asks utf8SequenceLength about each one above 0x7F, copying a whole sequence or
 * escaping that single byte.
 */
#include "core/util/JsonText.h"
#include "core/util/Format.h"

namespace orvix {

// The index i must be below text.size(), since the first byte is read unchecked. The first byte
// sets the length and the range for the second, where the malformed cases differ; later bytes need
// just 0x80..0xBF.
size_t utf8SequenceLength(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 80 80 would be an overlong form, so E0 needs a second byte from 0xA0; ED A0 80 would
        // be a surrogate, so ED stops at 0x9F.
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first and keeps the reads of later bytes inside the text when a
    // sequence is cut off at its end.
    if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi) {
        return 0;
    }
    for (size_t k = 2; k < n; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return n;
}

std::string jsonQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // Our own texts (the Korean messages) are UTF-8 and stay readable; any other byte
            // above 0x7F (link replies are 8-bit) is written as \u00XX.
            if (const size_t n = utf8SequenceLength(text, i); n > 0) {
                out.append(text.substr(i, n));
                // The loop adds the last step itself.
                i += n - 1;
            } else {
                out += strFormat("\\u%04x", c);
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += strFormat("\\u%04x", c);
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

} // namespace orvix
