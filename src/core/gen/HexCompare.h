#pragma once
// Line-by-line comparison of two Intel HEX files. Each file is read into a line table: one slot
// of 21 bytes per 16-byte line (record length, address high and low, type, data, checksum, the
// rest 0xFF) keyed by the line's address, and the first record of another type (normally the
// end-of-file record) in a slot after every line. The two tables are reduced (a line of sixteen
// 0xFF bytes counts as missing; with "differing only" equal lines go) and listed side by side.
//
// A data record of at most 16 bytes that starts on a 16-byte boundary is kept as it stands.
// Longer or unaligned records are split at 16-byte boundaries and merged into their lines, whose
// length, address and checksum then describe the line (so no record ever writes beyond its
// slot). Extended segment and linear address records (types 02, 04) move the records that follow
// to their full 32-bit address instead of ending the file.
#include "core/graph/XlsFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvix::gen {

inline constexpr int kSlotBytes = 21;
using Slot = std::array<uint8_t, kSlotBytes>;

// Key of the slot that holds the end record: after every data line of the 32-bit space.
inline constexpr uint64_t kEndLineKey = uint64_t{1} << 32;
// A file that names more distinct lines than this (a 4 MiB image, thirty-two times the largest
// chip) is refused rather than held, so two tables and their rows stay within some 60 MB.
inline constexpr size_t kMaxLines = size_t{1} << 18;

inline constexpr const char* kMsgHex1Missing = "File Open Error!\nCannot find \" HEX 1\"";
inline constexpr const char* kMsgHex2Missing = "File Open Error!\nCannot find \" HEX 2\"";
inline constexpr const char* kMsgTooManyLines = "The HEX file holds too many lines to compare.";
// A file with more faults than this has the rest counted, not listed.
inline constexpr size_t kMaxWarnings = 1000;

// What a comparison notes about a file it still reads: the lines compared may not be what its
// author meant.
enum class HexWarningKind { Checksum, Truncated, WrittenTwice };
struct HexWarning {
    HexWarningKind kind = HexWarningKind::Checksum;
    uint32_t line = 0;   // 1-based line of the record
    std::string message; // "line N: ..."
};
// "checksum", "truncated", "written-twice".
const char* hexWarningKindName(HexWarningKind kind);

inline constexpr const char* kPopupWaitStep1 = "Please Wait!! Step 1/4";
inline constexpr const char* kPopupWaitStep2 = "Please Wait!! Step 2/4";
inline constexpr const char* kPopupLoading1 = "Hex1 loading.. Step 1/4";
inline constexpr const char* kPopupLoading2 = "Hex2 loading.. Step 2/4";
inline constexpr const char* kPopupOptimize = "Buffer optimize.. Step 3/4";
inline constexpr const char* kPopupCompare = "Compare Step 4/4";

// Values keyed by line in one flat array. Lines nearly always arrive in ascending order, so a
// new key is appended without a search or an allocation of its own, and a lookup is a binary
// search. The first key out of order switches lookups to a hash index until sort() puts the
// array in order once, so a file written backwards costs no more than a tree would.
template <class T> class LineMap {
public:
    using Entries = std::vector<std::pair<uint64_t, T>>;

    const Entries& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    void reserve(size_t n) { entries_.reserve(n); }

    const T* find(uint64_t key) const {
        if (!ordered_) {
            const auto it = index_.find(key);
            return it != index_.end() ? &entries_[it->second].second : nullptr;
        }
        if (entries_.empty() || key > entries_.back().first) {
            return nullptr;
        }
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                         [](const auto& e, uint64_t k) { return e.first < k; });
        return it->first == key ? &it->second : nullptr;
    }
    T* find(uint64_t key) { return const_cast<T*>(std::as_const(*this).find(key)); }

    // Adds a key that is not there yet. The reference lasts until the next add.
    T& add(uint64_t key, const T& value) {
        if (ordered_ && !entries_.empty() && key < entries_.back().first) {
            index_.reserve(entries_.size() * 2);
            for (size_t i = 0; i < entries_.size(); ++i) {
                index_.emplace(entries_[i].first, i);
            }
            ordered_ = false;
        }
        if (!ordered_) {
            index_.emplace(key, entries_.size());
        }
        return entries_.emplace_back(key, value).second;
    }

    // Ascending by key again.
    void sort() {
        if (ordered_) {
            return;
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        index_ = {};
        ordered_ = true;
    }

    // Drops the given keys (ascending) in one pass.
    void erase(const std::vector<uint64_t>& keys) {
        sort();
        std::erase_if(entries_, [&](const auto& e) {
            return std::binary_search(keys.begin(), keys.end(), e.first);
        });
    }

private:
    Entries entries_;
    std::unordered_map<uint64_t, size_t> index_; // key -> position, only while out of order
    bool ordered_ = true;
};

// One file's lines, ascending by key once the file is read (finish(), or an end record).
class HexLineTable {
public:
    using Lines = LineMap<Slot>::Entries;

    void clear();
    const Lines& lines() const { return lines_.entries(); }
    const Slot* find(uint64_t key) const { return lines_.find(key); }
    // Drops the given keys, ascending.
    void erase(const std::vector<uint64_t>& keys) { lines_.erase(keys); }
    // Room for about this many lines, so that reading a file of known size grows nothing.
    void reserve(size_t lines);

    // Reads HEX text fed in pieces. Returns false once the end record was read (or the table
    // is full): the rest of the text is not needed.
    bool feed(std::string_view text);
    // Keeps a record the text ended in the middle of, as far as it was read.
    void finish();
    bool overflowed() const { return overflow_; }
    // Records whose checksum does not match, records cut short by their line end (or by the end
    // of the text), and records that write bytes an earlier record wrote; in text order.
    const std::vector<HexWarning>& warnings() const { return warnings_; }
    // Warnings past kMaxWarnings, counted only.
    size_t warningsLeftOut() const { return warningsLeftOut_; }

    // A whole text in one call.
    static HexLineTable fromText(std::string_view text);

private:
    size_t readWhole(std::string_view text, size_t i);
    void startRecord();
    void take(uint8_t value);
    void cut();
    void record(bool complete);
    void placeAligned(uint32_t address);
    void placeSplit(uint32_t address, size_t count);
    // Marks the bytes [offset, offset + count) of a line as written by the current record and
    // notes a record that writes them a second time.
    void markWritten(uint64_t key, uint32_t offset, size_t count, bool& warned);
    void warn(HexWarningKind kind, std::string text);
    Slot* slotFor(uint64_t key);

    enum class State { Seek, Header, Body, Done };
    LineMap<Slot> lines_;
    State state_ = State::Seek;
    char half_ = 0; // first character of a pair
    bool haveHalf_ = false;
    uint8_t head_[4] = {}; // length, address high, address low, type
    size_t headLen_ = 0;
    uint8_t body_[256] = {}; // data and checksum
    size_t bodyLen_ = 0;
    size_t want_ = 0;   // pairs the body holds: data and checksum, or the checksum alone
    uint32_t base_ = 0; // from the last extended address record
    bool overflow_ = false;
    uint32_t line_ = 1;       // line of the next character
    uint32_t recordLine_ = 1; // line of the record being read
    struct Written {
        uint16_t bytes = 0; // bit k: byte k of the line came from a record
        uint32_t line = 0;  // the first record's line
    };
    LineMap<Written> written_;
    std::vector<HexWarning> warnings_;
    size_t warningsLeftOut_ = 0;
};

// One row of the line list: a key present in at least one table after the reduction.
struct CompareRow {
    uint64_t key = 0;
    bool has1 = false;
    bool has2 = false;
    Slot a{}; // file 1 (0xFF when absent)
    Slot b{}; // file 2
    bool differs = false;

    // "%02X" of byte j of a side, or empty when that side has no record here.
    std::string cellText(int side, int j) const;
    // A side's byte cell is marked when it is not empty and its text differs from the other's.
    bool cellMarked(int side, int j) const;
    // "0x" and the address of file 1's record here, else file 2's.
    std::string addressText() const;
};

struct ResultRow {
    size_t row = 0;      // index into the line list
    std::string index;   // "%04d", from 0001
    std::string line;    // "%04d" of row
    std::string address; // CompareRow::addressText
};

struct CompareResult {
    std::vector<CompareRow> rows;
    std::vector<ResultRow> results;
};

// Empties the lines both tables count as equal to missing ones, and equal lines when
// `differingOnly` is set ("!=").
void reduceTables(HexLineTable& t1, HexLineTable& t2, bool differingOnly);
CompareResult compareTables(const HexLineTable& t1, const HexLineTable& t2);

// The message for the first path that names no existing file, or none.
std::optional<std::string> missingFileMessage(const std::filesystem::path& p1,
                                              const std::filesystem::path& p2);

enum class CompareStep { Load1, Load2, Reduce, Compare };
// The popup text of a step.
const char* compareStepText(CompareStep step);

struct CompareObserver {
    std::function<void(CompareStep)> step;
    graph::ProgressSink progress; // 0..1000 while loading a file
};

struct FileWarning {
    int file = 1; // 1 or 2
    HexWarning warning;
};

struct CompareOutcome {
    bool ok = false;
    bool stopped = false;
    std::string error; // the window's message
    // The same failure naming the file and the reason, e.g. "a.hex: No such file or directory".
    std::string fileError;
    CompareResult result;
    // Any byte of any line differs, checksums included; a line of sixteen 0xFF bytes still
    // counts as equal to a missing one. Also when "!=" drops lines whose data bytes are equal.
    bool differ = false;
    // Lines that differ only outside their data bytes (length, address, type, checksum) and
    // that "!=" left out of the list.
    size_t hiddenDifferences = 0;
    // Both files' warnings, file 1 first; and how many past kMaxWarnings were only counted.
    std::vector<FileWarning> warnings;
    size_t warningsLeftOut = 0;
};

// The whole comparison: load file 1, load file 2, reduce, compare.
CompareOutcome runHexCompare(const std::filesystem::path& p1, const std::filesystem::path& p2,
                             bool differingOnly, const CompareObserver& observer = {},
                             std::stop_token stop = {});

// Loads one file into a table with progress; false with `error` (naming the file and the reason)
// when it cannot be read. The text is read into `buffer` when given, so that loading a second
// file reuses the memory of the first instead of touching as much again.
bool loadHexLines(const std::filesystem::path& path, HexLineTable& table,
                  const graph::ProgressSink& progress, std::stop_token stop, bool* stopped,
                  std::string* error, std::string* buffer = nullptr);

// The folder a file chooser opens in for `path`: the path without its extension when that is a
// folder, else its nearest existing parent; empty when none exists.
std::filesystem::path nearestExistingFolder(const std::filesystem::path& path);

} // namespace orvix::gen
