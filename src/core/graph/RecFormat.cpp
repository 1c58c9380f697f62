/*
 * Decodes recording text one character at a time: characters between '$' and '#' collect in a
 * small token, and a full token becomes a number through hexPairValue.
 */
#include "core/graph/RecFormat.h"
#include "core/util/HexDigit.h"

namespace orvix::graph {

uint32_t hexPairValue(char hi, char lo) {
    const int h = hexDigit(hi);
    if (h < 0) {
        return 0;
    }
    const int l = hexDigit(lo);
    return l < 0 ? static_cast<uint32_t>(h) : static_cast<uint32_t>(h * 16 + l);
}

RecParser::Event RecParser::feed(char c) {
    if (c == '$') {
        inRecord_ = true;
        tokenLen_ = 0;
        index_ = 0;
        return Event::None;
    }
    if (c == '#') {
        // A '#' ends a record wherever it stands, also outside one.
        inRecord_ = false;
        // A value cut short by '#' is dropped, not padded.
        tokenLen_ = 0;
        index_ = 0;
        return Event::RecordEnd;
    }
    if (!inRecord_) {
        return Event::None;
    }
    token_[tokenLen_++] = c;
    if (tokenLen_ < digits_) {
        return Event::None;
    }
    // "12AB" gives 18 * 256 + 171 = 4779. Each pair stops at its own bad digit, so "1x34" gives 1
    // * 256 + 52 = 308.
    value_ = digits_ == 4
                 ? hexPairValue(token_[0], token_[1]) * 256 + hexPairValue(token_[2], token_[3])
                 : hexPairValue(token_[0], token_[1]);
    tokenLen_ = 0;
    ++index_;
    return Event::Value;
}

} // namespace orvix::graph
