// Feeds arbitrary text to every HEX and DM reader: nothing is written outside the buffers,
// lastAddress stays inside them, rows stay well-formed, and an image written back as HEX text
// reads back as the same bytes.
#include "core/flash/FlashImage.h"
#include "core/flash/HexRecordRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static auto image = std::make_unique<orvix::FlashImage>();
    static auto again = std::make_unique<orvix::FlashImage>();
    const orvix::ChipModel& byteChip = orvix::ChipModelTable[3];
    const orvix::ChipModel& wordChip = orvix::ChipModelTable[9];

    orvix::HexReadNotes notes;
    orvix::ReadHexText(text, image->bytes, true, image->lastAddress, &notes);
    if (image->lastAddress >= orvix::FlashImage::kSize || notes.badChecksums > notes.records) {
        std::abort();
    }
    orvix::ComputeImageChecksum(*image, byteChip);

    std::vector<uint8_t> small(0x10000);
    uint32_t last = 0;
    orvix::ReadHexText(text, small, true, last);
    if (last >= small.size()) {
        std::abort();
    }

    // Written back and read again, the lower 64 KiB come back as they were whenever the upper
    // half is empty (the reader does not apply bank records).
    const bool upperEmpty = std::all_of(image->bytes.begin() + 0x10000, image->bytes.end(),
                                        [](uint8_t b) { return b == 0xFF; });
    if (upperEmpty) {
        uint32_t again_last = 0;
        orvix::ReadHexText(orvix::ImageHexText(*image), again->bytes, true, again_last);
        if (!std::equal(image->bytes.begin(), image->bytes.begin() + 0x10000,
                        again->bytes.begin())) {
            std::abort();
        }
    }

    orvix::LoadDmText(text, *image, wordChip);
    if (image->lastAddress >= orvix::FlashImage::kSize / 2) {
        std::abort();
    }

    std::vector<orvix::HexRecordRow> rows;
    orvix::RowsFromHexText(text, rows);
    orvix::RowsFromDmText(text, rows);
    for (const auto& r : rows) {
        // Information and judgement rows keep their text as it was saved; flash rows hold
        // whole bytes.
        const bool infoRow = r.type == "PRINT" || r.type == "INR" || r.type == "IN";
        if (r.length.size() != 2 || r.addr.size() != 4 ||
            (infoRow ? r.data.size() > text.size()
                     : r.data.size() % 2 != 0 || r.data.size() > 2 * 255)) {
            std::abort();
        }
    }
    orvix::RowsHexText(rows);
    return 0;
}
