/*
 * Builds the key derivation from three layers: Sha256, a keyed HMAC on top of it, and the PBKDF2
 * loop that calls the HMAC once per round. The constructors absorb the key once into two hash
 * states, and mac() continues from copies of them, so one object serves all rounds of a
 * derivation.
 */
#include "core/settings/Pbkdf2.h"

#include <algorithm>
#include <array>

namespace orvix {

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
    init(key);
}

HmacSha256::HmacSha256(std::string_view key) {
    init(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
}

void HmacSha256::init(std::span<const std::uint8_t> key) {
    // Zero-filled, which supplies the padding for a short key. A key longer than one block is
    // replaced by its digest, so both cases fill exactly one block.
    std::array<std::uint8_t, Sha256::kBlockSize> block{};
    if (key.size() > Sha256::kBlockSize) {
        const Sha256::Digest shortened = Sha256::hash(key);
        std::copy(shortened.begin(), shortened.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, Sha256::kBlockSize> pad{};
    for (std::size_t i = 0; i < pad.size(); ++i) {
        pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
    }
    inner_.update(pad);
    for (std::size_t i = 0; i < pad.size(); ++i) {
        pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
    }
    outer_.update(pad);
}

Sha256::Digest HmacSha256::mac(std::span<const std::uint8_t> message) const {
    // finish() is called on copies, which leaves the keyed states ready for the next message.
    Sha256 inner = inner_;
    inner.update(message);
    const Sha256::Digest innerDigest = inner.finish();
    Sha256 outer = outer_;
    outer.update(innerDigest);
    return outer.finish();
}

std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password,
                                           std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length) {
    const HmacSha256 prf(password);
    const std::uint32_t rounds = std::max<std::uint32_t>(iterations, 1);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    // The salt followed by four bytes for the block number, which are rewritten big-endian for
    // each block.
    std::vector<std::uint8_t> firstMessage(salt.begin(), salt.end());
    firstMessage.resize(salt.size() + 4);
    // Block numbers start at 1, as the standard requires; starting at 0 would give different
    // hashes.
    for (std::uint32_t blockIndex = 1; out.size() < length; ++blockIndex) {
        firstMessage[salt.size()] = static_cast<std::uint8_t>(blockIndex >> 24);
        firstMessage[salt.size() + 1] = static_cast<std::uint8_t>(blockIndex >> 16);
        firstMessage[salt.size() + 2] = static_cast<std::uint8_t>(blockIndex >> 8);
        firstMessage[salt.size() + 3] = static_cast<std::uint8_t>(blockIndex);
        Sha256::Digest u = prf.mac(firstMessage);
        Sha256::Digest t = u;
        // Starts at 1 because u and t already hold the first round.
        for (std::uint32_t i = 1; i < rounds; ++i) {
            u = prf.mac(u);
            for (std::size_t k = 0; k < t.size(); ++k) {
                t[k] ^= u[k];
            }
        }
        // The last block may be cut: a length of 40 takes 32 bytes from block 1 and 8 from block
        // 2.
        const std::size_t take = std::min(t.size(), length - out.size());
        out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return out;
}

} // namespace orvix
