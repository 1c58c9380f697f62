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

// (-(0x10 + high + low + 16 x 0xFF)) & 0xFF: C4 at 0x3C00, D1 at 0x3FF0.
uint8_t blankConfigChecksum(uint16_t address);
HexRecordRow blankConfigRow(uint16_t address);
// The 64 blank rows at 0x3C00, 0x3C10 .. 0x3FF0.
std::vector<HexRecordRow> blankConfigRows();

// A row's "addr" as a 16-bit number; nullopt when it is not four hexadecimal digits.
std::optional<uint16_t> rowAddress(const HexRecordRow& row);
bool inConfigArea(const HexRecordRow& row);
// Its "data" begins with sixteen 0xFF bytes: a blank record that is never saved.
bool isBlankDataRow(const HexRecordRow& row);

// The data records up to the first record of another type (the template's or a loaded file's
// end), with the blank configuration rows in front of that last record, or after the last data
// record when no other record ended the text. Replaces `rows`.
void rowsWithConfigArea(std::string_view text, std::vector<HexRecordRow>& rows);

struct HexLoadOutcome {
    bool ok = false;
    bool stopped = false;
    std::string error;
};
// progress: bytes read x 1000 / file length, 0..1000.
using PermilleFn = std::function<void(int permille)>;

// "Load HEX": the data records up to the first record of another type, the blank configuration
// rows in front of that last row. Replaces `rows` only when the whole file was read.
HexLoadOutcome loadConfigHexFile(const std::filesystem::path& path, std::vector<HexRecordRow>& rows,
                                 const PermilleFn& progress = {}, std::stop_token stop = {});

// The first row whose address is 0x3C00, where the four item records start.
std::optional<std::size_t> configRowIndex(const std::vector<HexRecordRow>& rows);

// The four item records in row order (0x3C00, 0x3C10, 0x3C20, 0x3C30), 16 bytes each.
std::array<std::vector<uint8_t>, 4> configRecordBytes(const ConfigValues& values);

// "data" and "checsum" of rows first..first+3 from the values; length, addr and type stay.
// False when the list holds fewer rows.
bool writeConfigRecords(std::vector<HexRecordRow>& rows, std::size_t first,
                        const ConfigValues& values);

// (-(length + address high + address low + type + data bytes)) & 0xFF into "checsum".
void recomputeRowChecksum(HexRecordRow& row);

// Every configuration-area row back to sixteen 0xFF bytes.
void clearConfigRows(std::vector<HexRecordRow>& rows);

// What "Save HEX" writes: the rows as HEX text, blank records left out.
std::string configHexText(const std::vector<HexRecordRow>& rows);
std::vector<HexRecordRow> rowsToSave(const std::vector<HexRecordRow>& rows);
// Into <folder>/<%y%m%d_>/[%y%m%d_%H%M%S].hex; empty path when it cannot be written.
std::filesystem::path saveConfigHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when);
// To exactly `file` (command line); false with a message.
bool writeConfigHex(const std::vector<HexRecordRow>& rows, const std::filesystem::path& file,
                    std::string* error);

} // namespace orvix::gen
