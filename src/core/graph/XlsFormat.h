#pragma once
// Tab-separated spreadsheet text (.xls): a header naming 34 columns, then one line per
// sample, every value "%d" followed by TAB, lines ended by LF. Shared by the graph export and
// the .rec conversions.
#include "core/graph/ChartTypes.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::graph {

// "REL0\t".."REL7\t", "BASE0\t".."BASE7\t", "CH0\t".."CH7\t" twice, "DATE\t", "TIMER\t", LF.
std::string xlsHeaderLine();
// One value as written in a sample line ("%d" and TAB).
void appendXlsValue(std::string& out, uint32_t value);

// Export of a chart buffer: header, then the 32 values of each sample, oldest first.
std::string samplesToXls(const std::vector<Sample>& samples);
bool writeSamplesXls(const std::filesystem::path& path, const std::vector<Sample>& samples,
                     std::string* error);

enum class RecConversion {
    Integer, // four hexadecimal digits per value, high byte first
    Byte,    // two hexadecimal digits per value
};

// Progress of a file operation: bytes read x 1000 / file length, reported when it changes.
using ProgressSink = std::function<void(int permille)>;

// Whole .rec text to .xls text (header included). Every value of a record is written, however
// long the record.
std::string convertRecText(std::string_view rec, RecConversion mode);

struct ConversionOutcome {
    bool ok = false;
    bool stopped = false;
    uint64_t lines = 0; // sample lines written
    std::string error;
};

ConversionOutcome convertRecFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 RecConversion mode, const ProgressSink& progress = {},
                                 std::stop_token stop = {});

// The conversion's output name: the whole input path followed by "[%y%m%d_%H%M%S].xls".
std::filesystem::path conversionOutputPath(const std::filesystem::path& in, const std::tm& t);

} // namespace orvix::graph
