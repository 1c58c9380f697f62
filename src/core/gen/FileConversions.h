#pragma once
// The file conversions: a recording to spreadsheet text, and an Intel HEX file to a boot-loader
// assembler source, an ASCII code list or a C array of its records' bytes. Every conversion
// streams its input in blocks, so memory stays bounded whatever the file holds, reports progress
// as bytes read x 1000 / input length and ends early when asked to stop.
#include "core/graph/XlsFormat.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvix::gen {

enum class Conversion {
    XlsInt,  // .rec to .xls, 16-bit values
    XlsByte, // .rec to .xls, byte values
    Asm,     // HEX to boot-loader assembler
    Asc,     // HEX to a list of the file's character codes
    C,       // HEX to a C array of the records' bytes
};

// "xls", "asm", "asc" or "c".
std::string_view conversionExtension(Conversion kind);
// The command-line names: "xls-int", "xls-byte", "asm", "asc", "c".
std::string_view conversionName(Conversion kind);
std::optional<Conversion> conversionByName(std::string_view name);

// The whole input path (extension included) followed by "[%y%m%d_%H%M%S]" and the extension.
std::filesystem::path conversionOutputPath(const std::filesystem::path& in, Conversion kind,
                                           const std::tm& t);

// Converts a whole text in memory; the same bytes as the file conversion writes.
std::string convertText(std::string_view in, Conversion kind);

using ConversionOutcome = graph::ConversionOutcome;

// Reads `in`, creates (or empties) `out` and writes the conversion. `lines` counts the output's
// line feeds for the HEX conversions and the sample lines for the spreadsheet ones.
ConversionOutcome convertFile(const std::filesystem::path& in, const std::filesystem::path& out,
                              Conversion kind, const graph::ProgressSink& progress = {},
                              std::stop_token stop = {});

} // namespace orvix::gen
