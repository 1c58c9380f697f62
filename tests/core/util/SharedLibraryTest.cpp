// Libraries loaded on first use: what a missing library or function says, and that a present one
// gives working functions.
#include "core/util/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <math.h>

// Declared only to have a type; no library defines it.
extern "C" double orvix_function_nowhere(double);

namespace orvix {
namespace {

#define ORVIX_TEST_LIBM_FUNCTIONS(X) X(nan)
#define ORVIX_TEST_LIBM_MISSING_FUNCTIONS(X) X(nan) X(orvix_function_nowhere)
struct LibM {
    ORVIX_TEST_LIBM_FUNCTIONS(ORVIX_LIBRARY_FUNCTION)
};
struct LibMMissing {
    ORVIX_TEST_LIBM_MISSING_FUNCTIONS(ORVIX_LIBRARY_FUNCTION)
};
ORVIX_DEFINE_LIBRARY_LOADER(libM, LibM, "libm.so.6", ORVIX_TEST_LIBM_FUNCTIONS)
ORVIX_DEFINE_LIBRARY_LOADER(libMMissing, LibMMissing, "libm.so.6",
                            ORVIX_TEST_LIBM_MISSING_FUNCTIONS)

TEST(SharedLibrary, MissingLibraryOrFunctionSaysWhichAndWhy) {
    struct Case {
        const char* soname;
        const char* function;
        const char* errorStart;
    };
    const Case cases[] = {
        {"liborvix-nowhere.so.7", "cos", "liborvix-nowhere.so.7 could not be loaded: "},
        {"libm.so.6", "orvix_function_nowhere", "libm.so.6 has no orvix_function_nowhere: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        SharedLibrary library(c.soname);
        double (*fn)(double) = nullptr;
        std::string error;
        EXPECT_FALSE(library.resolve(fn, c.function, error));
        EXPECT_EQ(fn, nullptr);
        EXPECT_TRUE(error.starts_with(c.errorStart)) << error;
        // The loader's own reason follows (dlerror names the file or the symbol).
        EXPECT_GT(error.size(), std::string(c.errorStart).size()) << error;
        // A second attempt gives the same answer instead of crashing or succeeding.
        std::string again;
        EXPECT_FALSE(library.resolve(fn, c.function, again));
        EXPECT_EQ(again, error);
    }
}

TEST(SharedLibrary, PresentLibraryGivesWorkingFunctions) {
    SharedLibrary library("libm.so.6");
    double (*cosine)(double) = nullptr;
    std::string error;
    ASSERT_TRUE(library.resolve(cosine, "cos", error)) << error;
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    const auto& table = libM();
    ASSERT_TRUE(table.ok) << table.error;
    EXPECT_TRUE(std::isnan(table.fn.nan("")));
    // The same table on every call: loaded once.
    EXPECT_EQ(&libM(), &table);

    const auto& partial = libMMissing();
    EXPECT_FALSE(partial.ok);
    EXPECT_EQ(partial.error.rfind("libm.so.6 has no orvix_function_nowhere: ", 0), 0u)
        << partial.error;
}

} // namespace
} // namespace orvix
