/*
 * Reads two Intel HEX files into tables of 16-byte lines and compares them line by line.
 * loadHexLines feeds a file's text in blocks to a HexLineTable, whose state machine collects
 * records and stores their bytes in slots keyed by address >> 4. finish() must follow the last
 * feed(): it closes an open record and sorts the keys, which the paired walk over both tables
 * relies on. runHexCompare loads both files, counts the differing lines, reduces the tables and
 * then builds the rows. A slot holds the four header bytes, the data and, directly behind the
 * data, the checksum.
 */
#include "core/gen/HexCompare.h"

#include "core/util/Format.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

namespace orvix::gen {

namespace {

constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeSegment = 0x02;
constexpr uint8_t kTypeLinear = 0x04;
constexpr size_t kLineBytes = 16;
constexpr int kDataFirst = 4; // bytes 4..19 are what the reduction compares
constexpr int kDataLast = 19;

// Digit values by character, -1 for a character that is not a hexadecimal digit.
constexpr std::array<int8_t, 256> kDigit = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<int8_t>(hexDigit(static_cast<char>(c)));
    }
    return t;
}();

// A pair read as the base-16 string conversion reads it: a bad first character gives 0, a bad
// second one leaves the first digit's value.
uint8_t pairValue(char hi, char lo) {
    // "4G" gives 4 and "G4" gives 0. The cast to unsigned char keeps characters above 0x7F from
    // indexing below the table.
    const int h = kDigit[static_cast<unsigned char>(hi)];
    if (h < 0) {
        return 0;
    }
    const int l = kDigit[static_cast<unsigned char>(lo)];
    return static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
}

bool isAddressRecord(uint8_t type) {
    return type == kTypeSegment || type == kTypeLinear;
}

// Pairs after a record's header: data and checksum, or for other records the checksum alone.
size_t bodyPairs(const uint8_t (&head)[4]) {
    const uint8_t type = head[3];
    // A data record of length 16 has 17 pairs to come. An end-of-file record has one, whatever its
    // length byte says. The largest result is 256, which body_ has to hold.
    return (type == kTypeData || isAddressRecord(type)) ? size_t{head[0]} + 1 : 1;
}

Slot emptySlot() {
    Slot s;
    // 0xFF is the filler for bytes no record wrote, and a length byte of 0xFF tells an unused slot
    // from a written one.
    s.fill(0xFF);
    return s;
}

bool dataAllFF(const Slot& s) {
    // The checksum of a full line sits at byte 20, outside this range. A line of 8 bytes has it at
    // byte 12, where it is tested like data.
    for (int j = kDataFirst; j <= kDataLast; ++j) {
        if (s[j] != 0xFF) {
            return false;
        }
    }
    return true;
}

bool dataEqual(const Slot& a, const Slot& b) {
    return std::equal(a.begin() + kDataFirst, a.begin() + kDataLast + 1, b.begin() + kDataFirst);
}

// Walks the union of two tables' keys in ascending order.
template <class Fn>
void forUnion(const HexLineTable::Lines& l1, const HexLineTable::Lines& l2, Fn fn) {
    // A merge of two sorted key lists: both tables must be sorted, or equal keys would be passed
    // separately. Keys {1, 3} and {2, 3} give 1 with a null second slot, 2 with a null first slot,
    // and 3 with both. At least one pointer is set in each call.
    auto i = l1.begin();
    auto k = l2.begin();
    while (i != l1.end() || k != l2.end()) {
        if (k == l2.end() || (i != l1.end() && i->first < k->first)) {
            fn(i->first, &i->second, nullptr);
            ++i;
        } else if (i == l1.end() || k->first < i->first) {
            fn(k->first, nullptr, &k->second);
            ++k;
        } else {
            fn(i->first, &i->second, &k->second);
            ++i;
            ++k;
        }
    }
}

// Why `path` cannot be compared, in the system's words where it has them.
std::string unreadableReason(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    // The empty path is answered first, ahead of whatever error the status call gave for it.
    if (path.empty()) {
        return "no file given";
    }
    if (ec) {
        return ec.message();
    }
    if (std::filesystem::is_directory(st)) {
        return "is a directory";
    }
    return "is not a regular file";
}

} // namespace

const char* hexWarningKindName(HexWarningKind kind) {
    switch (kind) {
    case HexWarningKind::Checksum:
        return "checksum";
    case HexWarningKind::Truncated:
        return "truncated";
    case HexWarningKind::WrittenTwice:
        return "written-twice";
    }
    return "";
}

void HexLineTable::clear() {
    *this = HexLineTable{};
}

void HexLineTable::reserve(size_t lines) {
    // The caller's figure is an estimate from the file size, so it is capped at the number of
    // lines the table accepts.
    lines = std::min(lines, kMaxLines);
    lines_.reserve(lines);
    written_.reserve(lines);
}

Slot* HexLineTable::slotFor(uint64_t key) {
    if (Slot* s = lines_.find(key)) {
        return s;
    }
    // A line already in the table is still found when the table is full; only a new key overflows
    // it. Setting Done makes feed() stop, and callers must expect null.
    if (lines_.size() >= kMaxLines) {
        overflow_ = true;
        state_ = State::Done;
        return nullptr;
    }
    return &lines_.add(key, emptySlot());
}

bool HexLineTable::feed(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && state_ != State::Done) {
        // Line feeds are counted only in this state. A record never consumes the one that ends it,
        // so each is counted once, and line_ is right when the next colon is met.
        if (state_ == State::Seek) {
            const size_t colon = text.find(':', i);
            const size_t to = colon == std::string_view::npos ? n : colon;
            line_ += static_cast<uint32_t>(
                std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                           text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
            if (colon == std::string_view::npos) {
                return true;
            }
            i = colon + 1;
            startRecord();
            // On npos, i still points behind the colon and the state is Header, so the character
            // loop reads the same record from its start.
            if (const size_t end = readWhole(text, i); end != std::string_view::npos) {
                i = end;
            }
            continue;
        }
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == ':') {
            // A record ends with its line: what was read of it counts, the next line is a line
            // of its own. The character itself is the next state's.
            cut();
            continue;
        }
        ++i;
        // Half a pair is kept in the object, because a text block may end between the two digits.
        if (!haveHalf_) {
            half_ = c;
            haveHalf_ = true;
            continue;
        }
        haveHalf_ = false;
        take(pairValue(half_, c));
    }
    // Reading ended at a closing record or a full table. The caller may drop the rest of the text,
    // so the lines are sorted here already.
    if (state_ == State::Done) {
        lines_.sort();
        return false;
    }
    return true;
}

// Nearly every record is whole within the text read so far and made of hexadecimal digits only;
// such a record is read in one go, as the character loop would read it. Returns where it ends, or
// npos when the character loop has to read it (a record cut short, an odd character, or the end of
// the text before the record's end).
size_t HexLineTable::readWhole(std::string_view text, size_t i) {
    const auto pairAt = [&](size_t at, uint8_t& value) {
        const int h = kDigit[static_cast<unsigned char>(text[at])];
        const int l = kDigit[static_cast<unsigned char>(text[at + 1])];
        value = static_cast<uint8_t>(h * 16 + l);
        // A bad digit is -1, whose sign bit survives the OR, so one test covers both digits.
        return (h | l) >= 0;
    };
    constexpr size_t kHeadChars = 8;
    if (text.size() - i < kHeadChars) {
        return std::string_view::npos;
    }
    uint8_t head[4];
    for (size_t k = 0; k < 4; ++k) {
        if (!pairAt(i + 2 * k, head[k])) {
            return std::string_view::npos;
        }
    }
    // For 04 00 10 00 this is 5: four data bytes and the checksum. The body then takes ten
    // characters from i + 8, and the record ends at i + 18.
    const size_t want = bodyPairs(head);
    const size_t body = i + kHeadChars;
    if (text.size() - body < 2 * want) {
        return std::string_view::npos;
    }
    for (size_t k = 0; k < want; ++k) {
        // A failure here can leave body_ partly filled. That does no harm: bodyLen_ is still 0, so
        // the character loop overwrites it from the start.
        if (!pairAt(body + 2 * k, body_[k])) {
            return std::string_view::npos;
        }
    }
    // The members are set only now that every pair has proved good, in the form the character loop
    // would leave them for record().
    std::memcpy(head_, head, sizeof head);
    headLen_ = 4;
    want_ = want;
    bodyLen_ = want;
    state_ = State::Body;
    record(true);
    return body + 2 * want;
}

void HexLineTable::startRecord() {
    state_ = State::Header;
    headLen_ = 0;
    bodyLen_ = 0;
    haveHalf_ = false;
    // Warnings name the line the record began on, so it is kept apart from the running count.
    recordLine_ = line_;
}

void HexLineTable::take(uint8_t value) {
    if (state_ == State::Header) {
        head_[headLen_++] = value;
        if (headLen_ == 4) {
            state_ = State::Body;
            want_ = bodyPairs(head_);
        }
        return;
    }
    body_[bodyLen_++] = value;
    // want_ is at least 1, so every record takes at least one body byte before it is handed on.
    if (bodyLen_ >= want_) {
        record(true);
    }
}

void HexLineTable::cut() {
    // Between records or after the closing one nothing is open, so finish() can call this in any
    // state.
    if (state_ != State::Header && state_ != State::Body) {
        return;
    }
    // The text is built before record() changes the state. A 16-byte data record with ten body
    // bytes read reports 14 of 21 bytes. A single digit left over is not counted.
    warn(HexWarningKind::Truncated,
         state_ == State::Body
             ? strFormat("truncated record (%zu of %zu bytes)", 4 + bodyLen_, 4 + want_)
             : std::string("truncated record"));
    if (state_ == State::Body) {
        // With the header complete, the address is known and the bytes read so far are stored.
        // Without it nothing can be placed, so only the warning remains.
        record(false);
    } else {
        state_ = State::Seek;
    }
}

void HexLineTable::finish() {
    cut();
    lines_.sort();
}

void HexLineTable::warn(HexWarningKind kind, std::string text) {
    // The limit bounds memory for a badly damaged file; the number left out is still reported.
    if (warnings_.size() >= kMaxWarnings) {
        ++warningsLeftOut_;
        return;
    }
    warnings_.push_back({kind, recordLine_, "line " + std::to_string(recordLine_) + ": " + text});
}

void HexLineTable::record(bool complete) {
    const uint8_t length = head_[0];
    const uint8_t type = head_[3];
    // Set first, so that a closing record or a full table can replace it with Done further down.
    state_ = State::Seek;
    // Holds for data and address records, and for other types with length 0. A wrong checksum only
    // warns; the record is used all the same.
    if (complete && want_ == size_t{length} + 1) {
        unsigned sum = 0;
        for (uint8_t b : head_) {
            sum += b;
        }
        for (size_t k = 0; k + 1 < want_; ++k) {
            sum += body_[k];
        }
        // Header and data adding up to 0x11E leave 0x1E, so 0xE2 is expected. The outer mask turns
        // 0x100 into 0 when the low byte of the sum is 0.
        const auto expected = static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
        const uint8_t written = body_[want_ - 1];
        if (written != expected) {
            warn(HexWarningKind::Checksum,
                 strFormat("record checksum error (0x%02X written, 0x%02X computed)",
                           static_cast<unsigned>(written), static_cast<unsigned>(expected)));
        }
    }
    if (isAddressRecord(type)) {
        if (complete && length == 2) {
            const uint32_t v = uint32_t{body_[0]} << 8 | body_[1];
            // A linear value of 0x0800 gives base 0x08000000, a segment value of 0x1000 gives
            // 0x10000. A cut record or one of another length leaves the base as it was. Address
            // records get no slot.
            base_ = type == kTypeLinear ? v << 16 : v << 4;
        }
        return;
    }
    if (type != kTypeData) {
        // The first record of any other type closes the file and keeps its own slot; a length
        // byte of 0xFF marks an empty slot, so such a record leaves nothing.
        state_ = State::Done;
        if (length == 0xFF) {
            return;
        }
        Slot* s = slotFor(kEndLineKey);
        if (s != nullptr) {
            *s = emptySlot();
            std::memcpy(s->data(), head_, 4);
            if (bodyLen_ > 0) {
                (*s)[4] = body_[0];
            }
        }
        state_ = State::Done;
        return;
    }
    const uint32_t address = base_ + (uint32_t{head_[1]} << 8 | head_[2]);
    // A complete record has one body byte more than its length, the checksum, which this leaves
    // out. For a cut record only the bytes read count.
    const size_t count = std::min<size_t>(bodyLen_, length);
    bool warned = false;
    if (length <= kLineBytes && (address & 0xF) == 0) {
        // A record that covers every byte written to its line so far replaces the line as it
        // stands; one that covers less is merged, so the other bytes stay.
        const Written* before = written_.find(address >> 4);
        // One bit per data byte: 8 bytes give 0x00FF, and 16 give 0xFFFF because the shift is done
        // in 32 bits. If the line already holds 0xFFFF, the bits 0xFF00 are left over, so 8 new
        // bytes are merged.
        const uint16_t mine = static_cast<uint16_t>((1u << count) - 1);
        const bool replaces = before == nullptr || (before->bytes & ~mine) == 0;
        markWritten(address >> 4, 0, count, warned);
        if (replaces) {
            placeAligned(address);
            return;
        }
    } else {
        // Eight bytes at 0x1C become four at offset 12 of one line and four at offset 0 of the
        // next. The shared flag limits a record to one written-twice warning, however many lines
        // it touches.
        for (size_t k = 0; k < count;) {
            const uint32_t a = address + static_cast<uint32_t>(k);
            const size_t n = std::min<size_t>(kLineBytes - (a & 0xF), count - k);
            markWritten(a >> 4, a & 0xF, n, warned);
            k += n;
        }
    }
    placeSplit(address, count);
}

void HexLineTable::markWritten(uint64_t key, uint32_t offset, size_t count, bool& warned) {
    if (count == 0) {
        return;
    }
    Written* found = written_.find(key);
    // With no room left for a new line the bytes go unrecorded; slotFor raises the overflow when
    // they are placed.
    if (found == nullptr && written_.size() >= kMaxLines) {
        return;
    }
    Written& w = found != nullptr ? *found : written_.add(key, {});
    // offset + count must not exceed 16. Four bytes at offset 12 give 0xF000.
    const auto mine = static_cast<uint16_t>(((1u << count) - 1) << offset);
    if ((w.bytes & mine) != 0 && !warned) {
        warned = true;
        // The lowest common bit is the first byte written again: key 0x100 with common bits 0x00F0
        // gives 0x1004.
        const uint64_t first =
            (key << 4) +
            static_cast<uint64_t>(std::countr_zero(static_cast<unsigned>(w.bytes & mine)));
        warn(HexWarningKind::WrittenTwice,
             strFormat(first > 0xFFFF ? "address 0x%08llX written twice (first on line %u)"
                                      : "address 0x%04llX written twice (first on line %u)",
                       static_cast<unsigned long long>(first), static_cast<unsigned>(w.line)));
    }
    // Later records do not change it, so w.line stays the record that first wrote to this 16-byte
    // line.
    if (w.bytes == 0) {
        w.line = recordLine_;
    }
    w.bytes |= mine;
}

void HexLineTable::placeAligned(uint32_t address) {
    Slot* s = slotFor(address >> 4);
    if (s == nullptr) {
        return;
    }
    *s = emptySlot();
    // The record's own header and checksum are kept as written, so a differing checksum shows up
    // in the comparison. Bytes a cut record lacks stay 0xFF.
    std::memcpy(s->data(), head_, 4);
    // length <= 16: data and checksum end at byte 20 at the latest.
    std::memcpy(s->data() + 4, body_, std::min<size_t>(bodyLen_, kSlotBytes - 4));
}

void HexLineTable::placeSplit(uint32_t address, size_t count) {
    size_t i = 0;
    while (i < count) {
        const uint32_t a = address + static_cast<uint32_t>(i); // wraps at the top of the space
        const uint32_t offset = a & 0xF;
        const size_t n = std::min<size_t>(kLineBytes - offset, count - i);
        // Asked before slotFor, which would create the line. A new slot has 0xFF as its length
        // byte, which would otherwise be taken for 16 old bytes.
        const bool fresh = find(a >> 4) == nullptr;
        Slot* s = slotFor(a >> 4);
        if (s == nullptr) {
            return;
        }
        size_t oldLength = fresh ? 0 : std::min<size_t>((*s)[0], kLineBytes);
        (*s)[4 + oldLength] = 0xFF; // the old checksum becomes a data position or filler
        std::memcpy(s->data() + 4 + offset, body_ + i, n);
        // Two bytes at offset 8 of a line that held four make its length 10. The four positions
        // between them stay 0xFF, and the new checksum goes to byte 14.
        const size_t newLength = std::max<size_t>(oldLength, offset + n);
        const uint32_t lineStart = a & ~uint32_t{0xF};
        (*s)[0] = static_cast<uint8_t>(newLength);
        (*s)[1] = static_cast<uint8_t>(lineStart >> 8);
        (*s)[2] = static_cast<uint8_t>(lineStart);
        (*s)[3] = kTypeData;
        // A merged line matches no single record, so its checksum is computed again over header
        // and data, filler included.
        unsigned sum = 0;
        for (size_t j = 0; j < 4 + newLength; ++j) {
            sum += (*s)[j];
        }
        (*s)[4 + newLength] = static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
        i += n;
    }
}

HexLineTable HexLineTable::fromText(std::string_view text) {
    HexLineTable t;
    t.feed(text);
    t.finish();
    return t;
}

std::string CompareRow::cellText(int side, int j) const {
    // A side without the line shows blank cells, not the 0xFF filler its slot holds.
    if (j < 0 || j >= kSlotBytes || !(side == 0 ? has1 : has2)) {
        return {};
    }
    return strFormat("%02X", static_cast<unsigned>((side == 0 ? a : b)[j]));
}

bool CompareRow::cellMarked(int side, int j) const {
    if (j < 0 || j >= kSlotBytes) {
        return false;
    }
    const bool mine = side == 0 ? has1 : has2;
    const bool other = side == 0 ? has2 : has1;
    // When the other side lacks the line, every cell of this side is marked, even one equal to the
    // filler.
    return mine && (!other || a[j] != b[j]);
}

std::string CompareRow::addressText() const {
    const Slot& s = has1 ? a : b;
    // The end line's key is not an address, so its text comes from the slot's address bytes, as it
    // does for keys below 0x1000. From there on the key supplies the upper digits: 0x800012 gives
    // 0x08000120.
    if (key == kEndLineKey || key < 0x1000) {
        return strFormat("0x%02X%02X", static_cast<unsigned>(s[1]), static_cast<unsigned>(s[2]));
    }
    const auto full = static_cast<unsigned>((key << 4) | (s[2] & 0xFu));
    return strFormat("0x%08X", full);
}

void reduceTables(HexLineTable& t1, HexLineTable& t2, bool differingOnly) {
    std::vector<uint64_t> drop;
    forUnion(t1.lines(), t2.lines(), [&](uint64_t key, const Slot* s1, const Slot* s2) {
        // A usual end-of-file record counts as blank too: its only body byte is the checksum 0xFF.
        // If just one file has it, the row goes.
        if ((s1 == nullptr && dataAllFF(*s2)) || (s2 == nullptr && dataAllFF(*s1)) ||
            (differingOnly && s1 != nullptr && s2 != nullptr && dataEqual(*s1, *s2))) {
            drop.push_back(key);
        }
    });
    // Keys are collected first and erased after the walk, since erasing would disturb its
    // iterators. Both tables get the same list, including keys only one of them holds.
    t1.erase(drop);
    t2.erase(drop);
}

CompareResult compareTables(const HexLineTable& t1, const HexLineTable& t2) {
    CompareResult r;
    r.rows.reserve(std::max(t1.lines().size(), t2.lines().size()));
    forUnion(t1.lines(), t2.lines(), [&](uint64_t key, const Slot* s1, const Slot* s2) {
        CompareRow row;
        row.key = key;
        row.has1 = s1 != nullptr;
        row.has2 = s2 != nullptr;
        row.a = s1 ? *s1 : emptySlot();
        row.b = s2 ? *s2 : emptySlot();
        // Whole slots are compared, so header and checksum count as well as data. An absent side
        // is all 0xFF.
        row.differs = row.a != row.b;
        if (row.differs) {
            ResultRow res;
            // Taken before the row is appended, so it is that row's index from 0, while the result
            // number starts at 1.
            res.row = r.rows.size();
            res.index = strFormat("%04zu", r.results.size() + 1);
            res.line = strFormat("%04zu", res.row);
            res.address = row.addressText();
            r.results.push_back(std::move(res));
        }
        r.rows.push_back(row);
    });
    return r;
}

std::optional<std::string> missingFileMessage(const std::filesystem::path& p1,
                                              const std::filesystem::path& p2) {
    std::error_code ec;
    // The error-code form reports an unreadable path as not regular instead of throwing.
    if (p1.empty() || !std::filesystem::is_regular_file(p1, ec)) {
        return std::string(kMsgHex1Missing);
    }
    if (p2.empty() || !std::filesystem::is_regular_file(p2, ec)) {
        return std::string(kMsgHex2Missing);
    }
    return std::nullopt;
}

const char* compareStepText(CompareStep step) {
    switch (step) {
    case CompareStep::Load1:
        return kPopupLoading1;
    case CompareStep::Load2:
        return kPopupLoading2;
    case CompareStep::Reduce:
        return kPopupOptimize;
    case CompareStep::Compare:
        return kPopupCompare;
    }
    return "";
}

bool loadHexLines(const std::filesystem::path& path, HexLineTable& table,
                  const graph::ProgressSink& progress, std::stop_token stop, bool* stopped,
                  std::string* error, std::string* buffer) {
    table.clear();
    std::string own;
    // A caller loading several files can pass one buffer and have its memory used again.
    std::string& text = buffer != nullptr ? *buffer : own;
    if (!readWholeFile(path, kMaxHexFileBytes, text, error)) {
        return false;
    }
    // A 16-byte record and its line end take 44 characters or more.
    table.reserve(text.size() / 44 + 1);
    const uint64_t length = text.size();
    constexpr size_t kBlock = 64 * 1024;
    uint64_t read = 0;
    int lastPermille = -1;
    bool more = true;
    while (more && read < length) {
        if (stop.stop_requested()) {
            // A stop returns false without an error text, so this flag is how the caller tells it
            // from a failure.
            if (stopped) {
                *stopped = true;
            }
            return false;
        }
        const auto got = static_cast<size_t>(std::min<uint64_t>(kBlock, length - read));
        // Blocks may split a record anywhere; the table carries its state over to the next one.
        more = table.feed(std::string_view(text).substr(read, got));
        read += got;
        if (progress && length > 0) {
            const int permille = static_cast<int>(std::min(read, length) * 1000 / length);
            if (permille != lastPermille) {
                lastPermille = permille;
                progress(permille);
            }
        }
    }
    table.finish();
    // Tested after finish(), because storing a record cut short by the end of the text can still
    // overflow the table.
    if (table.overflowed()) {
        if (error) {
            *error = path.string() + ": " + kMsgTooManyLines;
        }
        return false;
    }
    return true;
}

CompareOutcome runHexCompare(const std::filesystem::path& p1, const std::filesystem::path& p2,
                             bool differingOnly, const CompareObserver& observer,
                             std::stop_token stop) {
    CompareOutcome out;
    if (auto missing = missingFileMessage(p1, p2)) {
        out.error = *missing;
        const std::filesystem::path& bad = *missing == kMsgHex1Missing ? p1 : p2;
        out.fileError = bad.string() + ": " + unreadableReason(bad);
        return out;
    }
    auto step = [&](CompareStep s) {
        if (observer.step) {
            observer.step(s);
        }
    };
    HexLineTable t1;
    HexLineTable t2;
    std::string text;
    step(CompareStep::Load1);
    if (!loadHexLines(p1, t1, observer.progress, stop, &out.stopped, &out.error, &text)) {
        out.fileError = out.error;
        return out;
    }
    step(CompareStep::Load2);
    if (!loadHexLines(p2, t2, observer.progress, stop, &out.stopped, &out.error, &text)) {
        out.fileError = out.error;
        return out;
    }
    // Both tables hold their own bytes, so the file text, possibly large, is released before the
    // rows are built.
    text = std::string();
    for (int file = 1; file <= 2; ++file) {
        const HexLineTable& t = file == 1 ? t1 : t2;
        for (const HexWarning& w : t.warnings()) {
            out.warnings.push_back({file, w});
        }
        out.warningsLeftOut += t.warningsLeftOut();
    }
    // Whether the files differ is the whole lines' question, before "!=" drops the lines whose
    // data bytes are equal: a checksum that differs is a difference too.
    size_t differing = 0;
    forUnion(t1.lines(), t2.lines(), [&](uint64_t, const Slot* s1, const Slot* s2) {
        const bool blankAgainstNothing =
            (s1 == nullptr && dataAllFF(*s2)) || (s2 == nullptr && dataAllFF(*s1));
        // Two full lines with equal data but checksums 0x1A and 0x1B count here, though the
        // reduction drops them when only differing lines are wanted.
        if (!blankAgainstNothing && (s1 == nullptr || s2 == nullptr || *s1 != *s2)) {
            ++differing;
        }
    });
    out.differ = differing > 0;
    step(CompareStep::Reduce);
    reduceTables(t1, t2, differingOnly);
    if (stop.stop_requested()) {
        out.stopped = true;
        return out;
    }
    step(CompareStep::Compare);
    out.result = compareTables(t1, t2);
    // Each result row was also counted in `differing`, so this cannot go below zero. It is the
    // number of lines that differ only outside the compared data bytes and were dropped.
    out.hiddenDifferences = differing - out.result.results.size();
    out.ok = true;
    return out;
}

std::filesystem::path nearestExistingFolder(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty()) {
        return {};
    }
    std::filesystem::path p = path;
    // "/data/app.hex" tries "/data/app" first, then "/data". A bare "app.hex" runs out of parents
    // and gives an empty path.
    p.replace_extension();
    while (!p.empty()) {
        if (std::filesystem::is_directory(p, ec)) {
            return p;
        }
        const std::filesystem::path parent = p.parent_path();
        // A root is its own parent, so without this test the loop would not end.
        if (parent == p) {
            break;
        }
        p = parent;
    }
    return {};
}

} // namespace orvix::gen
