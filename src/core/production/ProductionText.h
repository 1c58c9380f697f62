#pragma once
// Production records and reports as text: the report as a table, CSV or JSON, and records as
// CSV rows for a spreadsheet.
#include "core/production/ProductionLog.h"
#include "core/production/ProductionRecord.h"

#include <string>
#include <string_view>

namespace orvix::production {

enum class ReportFormat { Text, Csv, Json };
std::optional<ReportFormat> reportFormatFromName(std::string_view name);

std::string reportText(const ProductionReport& r, ReportFormat format);

// The header line and one line per record (each ending in "\r\n", as spreadsheets expect).
std::string recordsCsvHeader();
std::string recordCsv(const ProductionRecord& r);

// Whether `text` is well-formed UTF-8 (what every database text column takes).
bool isValidUtf8(std::string_view text);
// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

} // namespace orvix::production
