#pragma once
// SHA-256 (FIPS 180-4). Small and dependency-free: the settings store needs it only to keep the
// access passwords as salted PBKDF2 hashes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvix {

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;
    static constexpr std::size_t kBlockSize = 64;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    Sha256() { reset(); }
    void reset();
    void update(std::span<const std::uint8_t> data);
    void update(std::string_view text);
    // Pads, returns the digest and leaves the object reset for the next message.
    Digest finish();

    static Digest hash(std::span<const std::uint8_t> data);
    static Digest hash(std::string_view text);

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, kBlockSize> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};

} // namespace orvix
