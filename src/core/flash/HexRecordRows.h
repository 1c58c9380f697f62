#pragma once
// HEX records as the rows of a report list: five text columns "length", "addr", "type", "data"
// and "checsum". The ISP dialog and the configuration generator hold their records this way.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct HexRecordRow {
    std::string length;  // "%02X"
    std::string addr;    // "%02X%02X" (a word address in rows from a DM file)
    std::string type;    // "%02X", or "IN", "INR", "PRINT" in information rows
    std::string data;    // "%02X" pairs, no separators
    std::string checsum; // "%02X" or empty

    bool operator==(const HexRecordRow&) const = default;
};

inline constexpr const char* kRowColumnTitles[5] = {"length", "addr", "type", "data", "checsum"};

// Appends one row per record up to and including the first record that is not a data record.
// A line whose type column is "IN", "INR" or "PRINT" (a saved information or judgement row)
// comes back as that row, with its data and checsum texts as they were saved. A file that
// cannot be opened adds no rows and gives false.
bool LoadRowsFromHex(const std::filesystem::path& path, std::vector<HexRecordRow>& rows);
// Appends rows of at most eight consecutive words from a DM word file (a row starts at each
// eight-word boundary and after any gap, at its first word's own address), ending with an end
// row at its S9 record. A file that cannot be opened adds no rows and gives false.
bool LoadRowsFromDm(const std::filesystem::path& path, std::vector<HexRecordRow>& rows);
// The same from text already read.
void RowsFromHexText(std::string_view text, std::vector<HexRecordRow>& rows);
void RowsFromDmText(std::string_view text, std::vector<HexRecordRow>& rows);

// Writes the rows to <folder>/<%y%m%d_>/[%y%m%d_%H%M%S].hex and returns the file's path. The
// dated folder is always a new one (a taken name gets "-2", "-3", ...). Empty, with `error`
// naming the path and the reason, when the folder or file cannot be made.
std::filesystem::path SaveRowsAsHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder);
std::filesystem::path SaveRowsAsHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when,
                                    std::string* error = nullptr);

// The text SaveRowsAsHex writes.
std::string RowsHexText(const std::vector<HexRecordRow>& rows);

} // namespace orvix
