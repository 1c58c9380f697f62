/*
 * Converts between firmware text and the flat image. HEX from a file or a resource goes through
 * ReadHexText(), which walks the text with a cursor and stores bytes by address; DM text goes
 * through LoadDmText(), which stores words as byte pairs. The file loaders read the whole file
 * first and compute the checksum last, since it depends on the loaded bytes and the chip.
 * ImageHexText() goes the other way and builds the text that WriteImageHex() saves.
 */
#include "core/flash/FlashImage.h"
#include "core/flash/HexText.h"
#include "core/res/Resources.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <iterator>

namespace orvix {

namespace {

constexpr uint32_t kWordDeviceCode = 0x96;
// Lower words are skipped by LoadDmText() and by the word checksum; the two must keep the same
// limit.
constexpr uint32_t kFirstUserWord = 0x1000;
constexpr uint32_t kHexBlock = 16;
constexpr const char* kEndRecord = ":00000001FF\n";
// Selects the upper 64 KiB for the records that follow; only needed for data above 0xFFFF.
constexpr const char* kUpperBankRecord = ":020000040001F9\n";
constexpr const char* kChecksumWarning =
    "HEX record checksum error: %u record(s), first in line %u";

void appendHexByte(std::string& out, uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[(value >> 4) & 0xF]);
    out.push_back(kDigits[value & 0xF]);
}

bool nonEmpty(const std::filesystem::path& path, const std::string& text, std::string* error) {
    if (text.empty() && error) {
        *error = fileError(path, "empty file");
    }
    return !text.empty();
}

} // namespace

std::string hexChecksumWarning(const HexReadNotes& notes) {
    if (notes.badChecksums == 0) {
        return {};
    }
    return strFormat(kChecksumWarning, notes.badChecksums, notes.firstBadLine);
}

void ReadHexText(std::string_view text, std::span<uint8_t> buffer, bool fillFirst,
                 uint32_t& lastAddress, HexReadNotes* notes) {
    if (fillFirst) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0xFF});
    }
    lastAddress = 0;
    HexReadNotes seen;
    hextext::Cursor cur(text);
    // Whatever stands between records is skipped up to the next colon, so line ends and stray text
    // do no harm.
    while (cur.skipPast(':')) {
        // Taken before the fields are read, so a warning names the line where the record starts.
        const uint32_t line = cur.line();
        const uint32_t length = cur.field();
        const uint32_t high = cur.field();
        const uint32_t low = cur.field();
        const uint32_t type = cur.field();
        if (type == 1) {
            seen.sawEndRecord = true;
            break;
        }
        const uint32_t address = high * 256 + low;
        // The sum covers the checksum field too, so a correct record ends on a multiple of 256: 02
        // + 00 + 00 + 04 + 00 + 01 + F9 is 0x100.
        uint32_t sum = length + high + low + type;
        for (uint32_t k = 0; k < length; ++k) {
            // The field is read for other record types as well, which keeps the cursor in step and
            // the sum complete although nothing is stored.
            const uint32_t value = cur.field();
            sum += value;
            if (type == 0 && address + k < buffer.size()) {
                buffer[address + k] = static_cast<uint8_t>(value);
            }
        }
        sum += cur.field();
        // A zero-length record would wrap address + length - 1 below its address.
        if (length > 0 && !buffer.empty()) {
            // Clamped to the buffer: 16 bytes at 0xFFF8 would end at 0x10007, which becomes 0xFFFF
            // in a 64 KiB buffer. Records other than data count here too.
            const uint32_t end =
                std::min<uint32_t>(address + length - 1, static_cast<uint32_t>(buffer.size() - 1));
            lastAddress = std::max(lastAddress, end);
        }
        ++seen.records;
        // The count goes up for bad records only, because the left side is tested first, and its
        // old value of 0 marks the first of them.
        if ((sum & 0xFF) != 0 && seen.badChecksums++ == 0) {
            seen.firstBadLine = line;
        }
    }
    if (notes) {
        *notes = seen;
    }
}

bool LoadHexFile(const std::filesystem::path& path, FlashImage& image, const ChipModel& chip,
                 HexReadNotes* notes, std::string* error) {
    std::string text;
    if (!readWholeFile(path, kMaxHexFileBytes, text, error) || !nonEmpty(path, text, error)) {
        image.lastAddress = 0;
        return false;
    }
    ReadHexText(text, image.bytes, true, image.lastAddress, notes);
    image.checksum = ComputeImageChecksum(image, chip);
    return true;
}

bool LoadDmFile(const std::filesystem::path& path, FlashImage& image, const ChipModel& chip,
                std::string* error) {
    std::string text;
    if (!readWholeFile(path, kMaxHexFileBytes, text, error) || !nonEmpty(path, text, error)) {
        return false;
    }
    LoadDmText(text, image, chip);
    return true;
}

void LoadDmText(std::string_view text, FlashImage& image, const ChipModel& chip) {
    image.bytes.fill(0xFF);
    image.lastAddress = 0;
    hextext::Cursor cur(text);
    while (cur.skipPast('S')) {
        const char type = cur.take();
        if (type != '1' && type != '9') {
            continue;
        }
        // Five bytes are two of address, two of data and the checksum, so an accepted record holds
        // exactly one word.
        if (cur.field() != 5) {
            continue;
        }
        const uint32_t high = cur.field();
        const uint32_t low = cur.field();
        const uint32_t dataHigh = cur.field();
        const uint32_t dataLow = cur.field();
        cur.field(); // checksum, never verified
        const uint32_t w = high * 256 + low;
        if (w < kFirstUserWord) {
            continue;
        }
        // The last record accepted wins, not the largest address.
        image.lastAddress = w;
        // Word 0x1234 lands in bytes 0x2468 and 0x2469. With one-byte fields the highest word,
        // 0xFFFF, fills the last two bytes of the buffer.
        image.bytes[2 * w] = static_cast<uint8_t>(dataHigh);
        image.bytes[2 * w + 1] = static_cast<uint8_t>(dataLow);
    }
    image.checksum = ComputeImageChecksum(image, chip);
}

bool LoadHexResource(int id, std::span<uint8_t> buffer, uint32_t& lastAddress) {
    const auto data = res::find("HEX", id);
    if (data.empty()) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // Bytes that no record covers keep what the caller put there, so the caller decides on the
    // background.
    ReadHexText(text, buffer, false, lastAddress);
    return true;
}

bool LoadHexResource(int id, FlashImage& image) {
    // The image's checksum is left as it was; a caller that needs it must compute it after this.
    return LoadHexResource(id, image.bytes, image.lastAddress);
}

ImageChecksum ComputeImageChecksum(const FlashImage& image, const ChipModel& chip) {
    uint32_t sum = 0;
    if (chip.deviceCode == kWordDeviceCode) {
        // codeSize counts words here and bytes in the other branch. An erased word adds 0 and
        // 0xFFFE adds 1, so words beyond the buffer, which read as 0xFFFF, change nothing.
        for (uint32_t w = kFirstUserWord; w < chip.codeSize; ++w) {
            sum += 0xFFFFu - image.word(w);
        }
    } else {
        const uint32_t end = std::min<uint32_t>(chip.codeSize, FlashImage::kSize);
        for (uint32_t a = 0; a < end; ++a) {
            sum += image.bytes[a];
        }
    }
    // Wrapping of the 32-bit sum does not matter, as the low 16 bits come out the same.
    return static_cast<ImageChecksum>(sum & 0xFFFF);
}

std::string ImageHexText(const FlashImage& image) {
    std::string out;
    bool upperBank = false;
    for (uint32_t b = 0; b + kHexBlock < FlashImage::kSize; b += kHexBlock) {
        const auto first = image.bytes.begin() + b;
        if (std::all_of(first, first + kHexBlock, [](uint8_t v) { return v == 0xFF; })) {
            continue;
        }
        // Blocks come in ascending order, so one bank record ahead of the first upper block with
        // data covers those after it. Block 0x12340 is then written with address 2340.
        if (b >= 0x10000 && !upperBank) {
            out += kUpperBankRecord;
            upperBank = true;
        }
        const uint32_t high = (b >> 8) & 0xFF;
        const uint32_t low = b & 0xFF;
        // The type byte is left out because it is 0.
        uint32_t sum = kHexBlock + high + low;
        out.push_back(':');
        appendHexByte(out, kHexBlock);
        appendHexByte(out, high);
        appendHexByte(out, low);
        appendHexByte(out, 0x00);
        for (uint32_t k = 0; k < kHexBlock; ++k) {
            appendHexByte(out, image.bytes[b + k]);
            sum += image.bytes[b + k];
        }
        // Brings the record's sum to a multiple of 256: a block of zeros at address 0 sums to 0x10
        // and gets F0. The outer mask turns 0x100 into 00 when the low byte of the sum is already
        // 0.
        appendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
        out.push_back('\n');
    }
    out += kEndRecord;
    return out;
}

bool WriteImageHex(const FlashImage& image, const std::filesystem::path& path, std::string* error) {
    return writeFileContent(path, ImageHexText(image), error);
}

bool HoldsDataAbove16BitAddresses(const FlashImage& image) {
    const auto upper = image.bytes.begin() + 0x10000;
    return std::any_of(upper, image.bytes.end(), [](uint8_t v) { return v != 0xFF; });
}

} // namespace orvix
