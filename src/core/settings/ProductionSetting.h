#pragma once
// Settings keys of the production log.
#include <string_view>

namespace orvix {

// The station's name in production records; the host name when absent or empty.
inline constexpr std::string_view kProductionStationKey = "ProductionStation";
// Where production records go: a PostgreSQL connection string, or a SQLite file path; absent
// or empty for "production.db" beside the settings file.
inline constexpr std::string_view kProductionDbKey = "ProductionDb";

} // namespace orvix
