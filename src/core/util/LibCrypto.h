#pragma once
// The crypto library's functions this program uses (password hashing, record ids, file
// digests), loaded on first use so that commands which never hash start without it.
#include "core/util/SharedLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#define ORVIX_LIBCRYPTO_FUNCTIONS(X)                                                               \
    X(PKCS5_PBKDF2_HMAC) X(EVP_sha256) X(EVP_Digest) X(RAND_bytes) X(CRYPTO_memcmp)

namespace orvix {

struct LibCrypto {
    ORVIX_LIBCRYPTO_FUNCTIONS(ORVIX_LIBRARY_FUNCTION)
};

// Loaded and resolved on the first call; `ok` false with the reason when the library or one of
// the functions is missing.
const LoadedLibrary<LibCrypto>& libCrypto();

} // namespace orvix
