// Feeds arbitrary text to the HEX line table and the file conversions: no slot is written past
// its 21 bytes (the sanitizers watch), data lines keep a length of at most 16, a text read in two
// pieces gives the same table as read whole, and a file compared with itself has no difference.
// The conversions also run as the application runs them, through convertFile's block loop over
// the bytes as a file, and write exactly what the in-memory conversion gives.
#include "FuzzFile.h"

#include "core/gen/FileConversions.h"
#include "core/gen/HexCompare.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace orvix::gen;

    const HexLineTable whole = HexLineTable::fromText(text);
    HexLineTable pieces;
    const size_t cut = size / 3;
    if (pieces.feed(text.substr(0, cut))) {
        pieces.feed(text.substr(cut));
    }
    pieces.finish();
    if (pieces.lines() != whole.lines() || whole.lines().size() > kMaxLines) {
        std::abort();
    }
    for (const auto& [key, slot] : whole.lines()) {
        if (key != kEndLineKey && slot[0] > 16) {
            std::abort();
        }
    }
    HexLineTable a = whole;
    HexLineTable b = whole;
    reduceTables(a, b, false);
    if (!compareTables(a, b).results.empty()) {
        std::abort();
    }
    const auto in = orvix::fuzz::writeScratch("in.hex", text);
    const auto out = orvix::fuzz::scratchDir() / "out.txt";
    for (Conversion kind : {Conversion::Asm, Conversion::Asc, Conversion::C, Conversion::XlsInt,
                            Conversion::XlsByte}) {
        const std::string converted = convertText(text, kind);
        const ConversionOutcome c = convertFile(in, out, kind);
        if (c.ok ? orvix::fuzz::readScratch(out) != converted : c.error.empty()) {
            std::abort();
        }
    }
    return 0;
}
