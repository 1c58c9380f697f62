#include "core/settings/Pbkdf2.h"
#include "core/settings/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Sha256, NistVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block, padding needs a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(Sha256::hash(c.message)), c.digest) << c.message.substr(0, 20);
    }
}

TEST(Sha256, PiecewiseUpdateMatchesOneShot) {
    // Feeding across block boundaries in odd pieces must give the one-shot digest.
    const std::string message(1000, 'q');
    Sha256 h;
    for (std::size_t pos = 0, step = 1; pos < message.size(); pos += step, step = step % 70 + 1) {
        h.update(std::string_view(message).substr(pos, step));
    }
    EXPECT_EQ(h.finish(), Sha256::hash(message));
    // finish() leaves the object ready for the next message.
    h.update("abc");
    EXPECT_EQ(hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HmacSha256, Rfc4231Vectors) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::string message;
        const char* mac;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytesOf("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // Key longer than a block is hashed first.
        {std::vector<std::uint8_t>(131, 0xaa),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        const HmacSha256 mac(c.key);
        EXPECT_EQ(hex(mac.mac(bytesOf(c.message))), c.mac) << c.message;
        // The keyed object is reusable.
        EXPECT_EQ(hex(mac.mac(bytesOf(c.message))), c.mac) << c.message;
    }
}

TEST(Pbkdf2HmacSha256, KnownVectors) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* key;
    };
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39"
         "d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b5"
         "1c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // Output length not a multiple of the block: the second block is cut.
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(pbkdf2HmacSha256(c.password, bytesOf(c.salt), c.iterations, c.length)), c.key)
            << c.password << " " << c.iterations;
    }
}

} // namespace
} // namespace orvix
