#include "core/gen/HexCompare.h"

#include "core/util/Format.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"

#include <algorithm>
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

Slot emptySlot() {
    Slot s;
    s.fill(0xFF);
    return s;
}

bool dataAllFF(const Slot& s) {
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

} // namespace

void HexLineTable::clear() {
    *this = HexLineTable{};
}

const Slot* HexLineTable::find(uint64_t key) const {
    const auto it = lines_.find(key);
    return it != lines_.end() ? &it->second : nullptr;
}

Slot* HexLineTable::slotFor(uint64_t key) {
    // Records mostly come in ascending order: a new last line needs no search.
    const bool last = lines_.empty() || key > lines_.rbegin()->first;
    auto it = last ? lines_.end() : lines_.lower_bound(key);
    if (it != lines_.end() && it->first == key) {
        return &it->second;
    }
    if (lines_.size() >= kMaxLines) {
        overflow_ = true;
        state_ = State::Done;
        return nullptr;
    }
    return &lines_.emplace_hint(it, key, emptySlot())->second;
}

bool HexLineTable::feed(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (state_ == State::Done) {
            return false;
        }
        if (state_ == State::Seek) {
            i = text.find(':', i);
            if (i == std::string_view::npos) {
                return true;
            }
            ++i;
            state_ = State::Header;
            headLen_ = 0;
            bodyLen_ = 0;
            haveHalf_ = false;
            continue;
        }
        uint8_t v = 0;
        if (haveHalf_) {
            v = pairValue(half_, text[i++]);
            haveHalf_ = false;
        } else if (i + 1 < n) {
            v = pairValue(text[i], text[i + 1]);
            i += 2;
        } else {
            half_ = text[i++];
            haveHalf_ = true;
            continue;
        }
        if (state_ == State::Header) {
            head_[headLen_++] = v;
            if (headLen_ == 4) {
                state_ = State::Body;
                const uint8_t type = head_[3];
                want_ = (type == kTypeData || isAddressRecord(type)) ? size_t{head_[0]} + 1 : 1;
            }
            continue;
        }
        body_[bodyLen_++] = v;
        // The rest of the record's pairs in one run.
        while (bodyLen_ < want_ && i + 1 < n) {
            body_[bodyLen_++] = pairValue(text[i], text[i + 1]);
            i += 2;
        }
        if (bodyLen_ >= want_) {
            record(true);
        }
    }
    return state_ != State::Done;
}

void HexLineTable::finish() {
    if (state_ == State::Body) {
        record(false);
    }
}

void HexLineTable::record(bool complete) {
    const uint8_t length = head_[0];
    const uint8_t type = head_[3];
    state_ = State::Seek;
    if (isAddressRecord(type)) {
        if (complete && length == 2) {
            const uint32_t v = uint32_t{body_[0]} << 8 | body_[1];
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
    if (length <= kLineBytes && (address & 0xF) == 0) {
        placeAligned(address);
    } else {
        placeSplit(address, std::min<size_t>(bodyLen_, length));
    }
}

void HexLineTable::placeAligned(uint32_t address) {
    Slot* s = slotFor(address >> 4);
    if (s == nullptr) {
        return;
    }
    *s = emptySlot();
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
        const bool fresh = find(a >> 4) == nullptr;
        Slot* s = slotFor(a >> 4);
        if (s == nullptr) {
            return;
        }
        size_t oldLength = fresh ? 0 : std::min<size_t>((*s)[0], kLineBytes);
        (*s)[4 + oldLength] = 0xFF; // the old checksum becomes a data position or filler
        std::memcpy(s->data() + 4 + offset, body_ + i, n);
        const size_t newLength = std::max<size_t>(oldLength, offset + n);
        const uint32_t lineStart = a & ~uint32_t{0xF};
        (*s)[0] = static_cast<uint8_t>(newLength);
        (*s)[1] = static_cast<uint8_t>(lineStart >> 8);
        (*s)[2] = static_cast<uint8_t>(lineStart);
        (*s)[3] = kTypeData;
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
    return mine && (!other || a[j] != b[j]);
}

std::string CompareRow::addressText() const {
    const Slot& s = has1 ? a : b;
    if (key == kEndLineKey || key < 0x1000) {
        return strFormat("0x%02X%02X", static_cast<unsigned>(s[1]), static_cast<unsigned>(s[2]));
    }
    const auto full = static_cast<unsigned>((key << 4) | (s[2] & 0xFu));
    return strFormat("0x%08X", full);
}

void reduceTables(HexLineTable& t1, HexLineTable& t2, bool differingOnly) {
    std::vector<uint64_t> drop;
    forUnion(t1.lines(), t2.lines(), [&](uint64_t key, const Slot* s1, const Slot* s2) {
        if ((s1 == nullptr && dataAllFF(*s2)) || (s2 == nullptr && dataAllFF(*s1)) ||
            (differingOnly && s1 != nullptr && s2 != nullptr && dataEqual(*s1, *s2))) {
            drop.push_back(key);
        }
    });
    for (uint64_t key : drop) {
        t1.erase(key);
        t2.erase(key);
    }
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
        row.differs = row.a != row.b;
        if (row.differs) {
            ResultRow res;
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
                  std::string* error) {
    table.clear();
    std::string text;
    if (!readWholeFile(path, kMaxHexFileBytes, text, error)) {
        return false;
    }
    const uint64_t length = text.size();
    constexpr size_t kBlock = 64 * 1024;
    uint64_t read = 0;
    int lastPermille = -1;
    bool more = true;
    while (more && read < length) {
        if (stop.stop_requested()) {
            if (stopped) {
                *stopped = true;
            }
            return false;
        }
        const auto got = static_cast<size_t>(std::min<uint64_t>(kBlock, length - read));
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
    if (table.overflowed()) {
        if (error) {
            *error = kMsgTooManyLines;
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
        return out;
    }
    auto step = [&](CompareStep s) {
        if (observer.step) {
            observer.step(s);
        }
    };
    HexLineTable t1;
    HexLineTable t2;
    step(CompareStep::Load1);
    if (!loadHexLines(p1, t1, observer.progress, stop, &out.stopped, &out.error)) {
        return out;
    }
    step(CompareStep::Load2);
    if (!loadHexLines(p2, t2, observer.progress, stop, &out.stopped, &out.error)) {
        return out;
    }
    step(CompareStep::Reduce);
    reduceTables(t1, t2, differingOnly);
    if (stop.stop_requested()) {
        out.stopped = true;
        return out;
    }
    step(CompareStep::Compare);
    out.result = compareTables(t1, t2);
    out.ok = true;
    return out;
}

std::filesystem::path nearestExistingFolder(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty()) {
        return {};
    }
    std::filesystem::path p = path;
    p.replace_extension();
    while (!p.empty()) {
        if (std::filesystem::is_directory(p, ec)) {
            return p;
        }
        const std::filesystem::path parent = p.parent_path();
        if (parent == p) {
            break;
        }
        p = parent;
    }
    return {};
}

} // namespace orvix::gen
