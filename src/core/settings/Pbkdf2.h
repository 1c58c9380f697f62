#pragma once
// HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256 (RFC 8018), used to keep the access passwords
// as salted, stretched hashes instead of text anyone can read back.
#include "core/settings/Sha256.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvix {

class HmacSha256 {
public:
    explicit HmacSha256(std::span<const std::uint8_t> key);
    explicit HmacSha256(std::string_view key);

    // One complete MAC over `message`; the keyed pad states are reused, so repeated calls (the
    // PBKDF2 inner loop) cost two compressions for a short message.
    Sha256::Digest mac(std::span<const std::uint8_t> message) const;

private:
    void init(std::span<const std::uint8_t> key);

    Sha256 inner_; // state after absorbing key ^ ipad
    Sha256 outer_; // state after absorbing key ^ opad
};

// Derives `length` bytes; an iteration count of 0 is treated as 1.
std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password,
                                           std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length);

} // namespace orvix
