#pragma once
// The configuration area of the touch firmware's image (flash 0x3C00..0x3FFF, 64 records of 16
// bytes) as rows of the generator's HEX list: the blank records, the four records that carry
// the items, loading an image around them and writing the list back out.
#include "core/flash/HexRecordRows.h"
#include "core/gen/ConfigItems.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::gen {

inline constexpr uint16_t kConfigAreaStart = 0x3C00;
inline constexpr uint16_t kConfigAreaEnd = 0x3FFF;
inline constexpr int kConfigAreaRecords = 64;
inline constexpr int kConfigRecordBytes = 16;
// The template image the window starts from.
inline constexpr const char* kTemplateImageType = "HEX";
inline constexpr int kTemplateImageId = 246;

inline constexpr const char* kHexOpenMessage = "HEX Open!!";
// "<<" writes the four item records into the rows from the first 0x3C00 row on; rows that are
// not exactly those four records (a loaded image with longer records, or one that left a record
// of the area out) would have program code overwritten, so the apply is refused.
inline constexpr const char* kConfigRowsMessage =
    "The records at 0x3C00 to 0x3C30 are not four 16-byte records in a row: nothing was changed.";
// The image of a 128 KiB chip is well under a megabyte of HEX text; a file past this is refused
// rather than read into memory.
inline constexpr std::uintmax_t kConfigHexFileLimit = 64u << 20;

// (-(0x10 + high + low + 16 x 0xFF)) & 0xFF: C4 at 0x3C00, D1 at 0x3FF0.
uint8_t blankConfigChecksum(uint16_t address);
HexRecordRow blankConfigRow(uint16_t address);
// The 64 blank rows at 0x3C00, 0x3C10 .. 0x3FF0.
std::vector<HexRecordRow> blankConfigRows();

// A row's "addr" as a 16-bit number; nullopt when it is not four hexadecimal digits.
std::optional<uint16_t> rowAddress(const HexRecordRow& row);
bool inConfigArea(const HexRecordRow& row);
// At least sixteen data bytes, every one of them 0xFF: a blank record that is never saved. A
// record that only begins with sixteen 0xFF bytes holds data and is saved.
bool isBlankDataRow(const HexRecordRow& row);

// The records of a HEX text up to its end record, with the blank configuration rows in front of
// the end record (or after the last record when the text has none). Extended address records
// are kept as rows and reading goes on past them; when one moves the records that follow away
// from the first 64 KiB, the blank rows go in front of it, so that their 16-bit addresses stay in
// the area. False, with `rows` unchanged and the reason in `why`, for a text that holds no
// record or a line that is not a HEX record ("line N: ...").
bool rowsWithConfigArea(std::string_view text, std::vector<HexRecordRow>& rows,
                        std::string* why = nullptr);

struct HexLoadOutcome {
    bool ok = false;
    bool stopped = false;
    std::string error;
};
// progress: bytes read x 1000 / file length, 0..1000.
using PermilleFn = std::function<void(int permille)>;

// "Load HEX": rowsWithConfigArea of the file's text. Replaces `rows` only when the whole file was
// read and is a HEX image; an empty file or one that is not HEX text is refused with its path.
HexLoadOutcome loadConfigHexFile(const std::filesystem::path& path, std::vector<HexRecordRow>& rows,
                                 const PermilleFn& progress = {}, std::stop_token stop = {});

// The first row whose address is 0x3C00 in the first 64 KiB, where the four item records start.
std::optional<std::size_t> configRowIndex(const std::vector<HexRecordRow>& rows);

// The four item records in row order (0x3C00, 0x3C10, 0x3C20, 0x3C30), 16 bytes each.
std::array<std::vector<uint8_t>, 4> configRecordBytes(const ConfigValues& values);

// "data" and "checsum" of rows first..first+3 from the values; length, addr and type stay.
// False, with nothing changed, unless those rows are the data records 0x3C00, 0x3C10, 0x3C20 and
// 0x3C30 of sixteen bytes each.
bool writeConfigRecords(std::vector<HexRecordRow>& rows, std::size_t first,
                        const ConfigValues& values);

// (-(length + address high + address low + type + data bytes)) & 0xFF into "checsum".
void recomputeRowChecksum(HexRecordRow& row);

// Every configuration-area row of the first 64 KiB back to sixteen 0xFF bytes.
void clearConfigRows(std::vector<HexRecordRow>& rows);

// What "Save HEX" writes: the rows as HEX text, blank records left out, ending in one end
// record.
std::string configHexText(const std::vector<HexRecordRow>& rows);
std::vector<HexRecordRow> rowsToSave(const std::vector<HexRecordRow>& rows);
// Into <folder>/<%y%m%d_>/[%y%m%d_%H%M%S].hex; empty path when it cannot be written.
std::filesystem::path saveConfigHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when);
// To exactly `file` (command line); false with a message.
bool writeConfigHex(const std::vector<HexRecordRow>& rows, const std::filesystem::path& file,
                    std::string* error);

} // namespace orvix::gen
