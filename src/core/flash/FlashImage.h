#pragma once
// The flat programming image and the Intel HEX / DM word file readers and writer behind it.
//
// HEX text is read leniently: only data records (type 00) carry bytes, the end record (type 01)
// ends reading, every other type is read past, extended address records are not applied, and a
// wrong record checksum does not change what is loaded (it is only counted, so the tool can warn).
#include "core/link/ChipModels.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvix {

using ImageChecksum = uint16_t;

struct FlashImage {
    static constexpr uint32_t kSize = 0x20000;

    // Byte a is the content of chip address a; bytes no record loaded hold 0xFF. For word-organised
    // chips word w is bytes[2w] * 256 + bytes[2w + 1].
    std::array<uint8_t, kSize> bytes;
    // Highest address loaded (a word address after a DM file); 0 before anything is loaded.
    uint32_t lastAddress = 0;
    // The image checksum over the chip's code area, kept by the file loaders.
    ImageChecksum checksum = 0;

    FlashImage() { bytes.fill(0xFF); }
    void clear() {
        bytes.fill(0xFF);
        lastAddress = 0;
        checksum = 0;
    }
    // Word w (high byte first); words beyond the buffer read as erased.
    uint16_t word(uint32_t w) const {
        if (2 * static_cast<uint64_t>(w) + 1 >= kSize) {
            return 0xFFFF;
        }
        return static_cast<uint16_t>(bytes[2 * w] << 8 | bytes[2 * w + 1]);
    }
};

// What the reader noticed without rejecting anything.
struct HexReadNotes {
    uint32_t records = 0;      // records read, the end record not counted
    uint32_t badChecksums = 0; // records whose checksum field does not match
    uint32_t firstBadLine = 0; // 1-based line of the first of them
    bool sawEndRecord = false;
};

// Status-line warning for a file with wrong record checksums; empty when there were none.
std::string hexChecksumWarning(const HexReadNotes& notes);

// Reads HEX text into `buffer`. With `fillFirst` the buffer is set to 0xFF before reading.
// `lastAddress` receives the highest address + length - 1 of all records (0 when none); it never
// points beyond the buffer, and zero-length records do not move it. Bytes of data records that
// would fall beyond the buffer are dropped.
void ReadHexText(std::string_view text, std::span<uint8_t> buffer, bool fillFirst,
                 uint32_t& lastAddress, HexReadNotes* notes = nullptr);

// Fills the image from an Intel HEX file and keeps its checksum for `chip`. A file that cannot
// be opened or is empty gives false with lastAddress 0 and the bytes as they were; `error` then
// names the path and the reason.
bool LoadHexFile(const std::filesystem::path& path, FlashImage& image, const ChipModel& chip,
                 HexReadNotes* notes = nullptr, std::string* error = nullptr);

// Fills the image from a DM word file (word-organised chips) and keeps its checksum. A file that
// cannot be opened, or an empty one, gives false and changes nothing.
bool LoadDmFile(const std::filesystem::path& path, FlashImage& image, const ChipModel& chip,
                std::string* error = nullptr);
// The same from text already read.
void LoadDmText(std::string_view text, FlashImage& image, const ChipModel& chip);

// Lays the embedded HEX image `id` over the buffer (no 0xFF fill) and sets lastAddress to the
// resource's highest address. false when there is no such resource or it is empty.
bool LoadHexResource(int id, FlashImage& image);
// The same into any buffer (the bridge upgrade keeps a 64 KiB one).
bool LoadHexResource(int id, std::span<uint8_t> buffer, uint32_t& lastAddress);

// Sum of the code area for byte chips; for word chips (device code 0x96) the sum of the
// complements of words 0x1000 .. codeSize - 1. Both truncated to 16 bits.
ImageChecksum ComputeImageChecksum(const FlashImage& image, const ChipModel& chip);

// Writes the image as HEX text of 16-byte records (all-0xFF blocks left out) and an end record,
// LF line ends. The file is replaced whole through a temporary file, so a failed write leaves
// the old one as it was.
bool WriteImageHex(const FlashImage& image, const std::filesystem::path& path,
                   std::string* error = nullptr);
// The same text, for callers that keep it in memory.
std::string ImageHexText(const FlashImage& image);

// Whether any byte at 0x10000 or above was loaded. The readers apply no extended address
// records, so such an image cannot go through HEX text and come back the same.
bool HoldsDataAbove16BitAddresses(const FlashImage& image);

} // namespace orvix
