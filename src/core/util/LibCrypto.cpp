/*
 * Defines libCrypto(), which fills the function table on its first call.
 */
#include "core/util/LibCrypto.h"

namespace orvix {

ORVIX_DEFINE_LIBRARY_LOADER(libCrypto, LibCrypto, ORVIX_LIBCRYPTO_SONAME, ORVIX_LIBCRYPTO_FUNCTIONS)

} // namespace orvix
