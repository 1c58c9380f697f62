/*
 * Builds a complete bitmap in memory, then hands it to the file writer in one piece. Headers come
 * first, since their sizes and offsets follow from the dimensions alone. An empty byte vector is
 * the encoder's signal for unusable dimensions, which the writer turns into an error.
 */
#include "core/graph/Bmp.h"

#include "core/util/OutputFile.h"

#include <string_view>

namespace orvix::graph {

namespace {
// Shifting stores the low byte first whatever the host's byte order, as the format requires.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
} // namespace

std::vector<uint8_t> encodeBmp32(int width, int height, const uint32_t* pixels, int stride) {
    std::vector<uint8_t> b;
    if (width <= 0 || height <= 0) {
        return b;
    }
    const uint32_t image = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    b.reserve(kBmpFileHeaderSize + kBmpInfoHeaderSize + image);
    // File header.
    b.push_back('B');
    b.push_back('M');
    // A 2 x 2 image has 16 pixel bytes, giving a file size of 70 and a pixel offset of 54.
    put32(b, kBmpFileHeaderSize + kBmpInfoHeaderSize + image);
    put16(b, 0);
    put16(b, 0);
    put32(b, kBmpFileHeaderSize + kBmpInfoHeaderSize);
    // Information header: positive height = bottom-up rows.
    put32(b, kBmpInfoHeaderSize);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);  // planes
    put16(b, 32); // bits per pixel
    put32(b, 0);  // no compression
    put32(b, image);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        // Stride may exceed width; the extra pixels are skipped. Rows need no padding, because
        // four bytes per pixel already meet the format's 4-byte row alignment.
        const uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            // 0x00112233 becomes the bytes 33 22 11 00; the source's top byte is dropped.
            b.push_back(static_cast<uint8_t>(p));
            b.push_back(static_cast<uint8_t>(p >> 8));
            b.push_back(static_cast<uint8_t>(p >> 16));
            b.push_back(0);
        }
    }
    return b;
}

bool writeBmp32(const std::filesystem::path& path, int width, int height, const uint32_t* pixels,
                int stride, std::string* error) {
    const std::vector<uint8_t> bytes = encodeBmp32(width, height, pixels, stride);
    // Empty means width or height was not positive, so no file is written; error may be null.
    if (bytes.empty()) {
        if (error) {
            *error = "empty capture area";
        }
        return false;
    }
    // The explicit length keeps zero bytes from ending the content early.
    return writeFileContent(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

} // namespace orvix::graph
