/*
 * Checks pbkdf2Sha256 against known keys and constantTimeEquals on equal, differing, shorter and
 * zero-holding texts. The caller sizes the output buffer, and that size sets how many key bytes
 * are derived; hex then turns them into the lower-case text that the cases hold.
 */
#include "core/settings/Credential.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix {
namespace {

// Writes the high half of each byte first, so 0x4d becomes "4d".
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

// Published PBKDF2-HMAC-SHA256 vectors.
TEST(Pbkdf2Sha256, KnownVectors) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* key;
    };
    // SHA-256 yields 32 bytes a block, so a 64-byte key needs two blocks, and 40 bytes take one
    // block plus 8 bytes of the next.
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
        std::vector<std::uint8_t> out(c.length);
        ASSERT_TRUE(pbkdf2Sha256(c.password, bytesOf(c.salt), c.iterations, out)) << c.password;
        EXPECT_EQ(hex(out), c.key) << c.password << " " << c.iterations;
    }
    std::vector<std::uint8_t> out(32);
    EXPECT_FALSE(pbkdf2Sha256("x", bytesOf("salt"), 0, out)) << "no rounds is no hash";
}

TEST(Pbkdf2Sha256, ConstantTimeEqualsComparesWholeTexts) {
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    // The explicit length 3 keeps the part after the zero byte; built from plain literals, both
    // views would be "a" and compare equal.
    EXPECT_FALSE(constantTimeEquals(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

} // namespace
} // namespace orvix
