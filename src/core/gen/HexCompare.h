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

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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

inline constexpr const char* kPopupWaitStep1 = "Please Wait!! Step 1/4";
inline constexpr const char* kPopupWaitStep2 = "Please Wait!! Step 2/4";
inline constexpr const char* kPopupLoading1 = "Hex1 loading.. Step 1/4";
inline constexpr const char* kPopupLoading2 = "Hex2 loading.. Step 2/4";
inline constexpr const char* kPopupOptimize = "Buffer optimize.. Step 3/4";
inline constexpr const char* kPopupCompare = "Compare Step 4/4";

// One file's lines, ascending by key.
class HexLineTable {
public:
    using Lines = std::map<uint64_t, Slot>;

    void clear();
    const Lines& lines() const { return lines_; }
    const Slot* find(uint64_t key) const;
    void erase(uint64_t key) { lines_.erase(key); }

    // Reads HEX text fed in pieces. Returns false once the end record was read (or the table
    // is full): the rest of the text is not needed.
    bool feed(std::string_view text);
    // Keeps a record the text ended in the middle of, as far as it was read.
    void finish();
    bool overflowed() const { return overflow_; }

    // A whole text in one call.
    static HexLineTable fromText(std::string_view text);

private:
    void record(bool complete);
    void placeAligned(uint32_t address);
    void placeSplit(uint32_t address, size_t count);
    Slot* slotFor(uint64_t key);

    enum class State { Seek, Header, Body, Done };
    Lines lines_;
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

struct CompareOutcome {
    bool ok = false;
    bool stopped = false;
    std::string error;
    CompareResult result;
};

// The whole comparison: load file 1, load file 2, reduce, compare.
CompareOutcome runHexCompare(const std::filesystem::path& p1, const std::filesystem::path& p2,
                             bool differingOnly, const CompareObserver& observer = {},
                             std::stop_token stop = {});

// Loads one file into a table with progress; false with `error` when it cannot be read.
bool loadHexLines(const std::filesystem::path& path, HexLineTable& table,
                  const graph::ProgressSink& progress, std::stop_token stop, bool* stopped,
                  std::string* error);

// The folder a file chooser opens in for `path`: the path without its extension when that is a
// folder, else its nearest existing parent; empty when none exists.
std::filesystem::path nearestExistingFolder(const std::filesystem::path& path);

} // namespace orvix::gen
