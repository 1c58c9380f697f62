#pragma once
// Screen captures as uncompressed 32-bit bitmap files, rows stored bottom row first.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvix::graph {

inline constexpr uint32_t kBmpFileHeaderSize = 14;
inline constexpr uint32_t kBmpInfoHeaderSize = 40;

// pixels: width x height values 0x??RRGGBB, top row first, stride in pixels. Each pixel is
// stored as blue, green, red and a zero byte.
std::vector<uint8_t> encodeBmp32(int width, int height, const uint32_t* pixels, int stride);

bool writeBmp32(const std::filesystem::path& path, int width, int height, const uint32_t* pixels,
                int stride, std::string* error);

} // namespace orvix::graph
