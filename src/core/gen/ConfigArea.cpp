#include "core/gen/ConfigArea.h"

#include "core/flash/HexText.h"
#include "core/gen/ConfigEncoding.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace orvix::gen {

namespace {

constexpr uint32_t kDataType = 0x00;
constexpr uint8_t kBlank = 0xFF;
constexpr std::string_view kBlankData = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";

// Items of each of the four records, in byte order: 0x3C00, 0x3C10, 0x3C20, 0x3C30.
constexpr std::array<std::pair<int, int>, 4> kRecordItems = {{
    {0, 8},                // items 0..7, nine bytes
    {8, 16},               // the eight thresholds
    {kFirstTouchPort, 33}, // touch then LED channel ports
    {kMagicCodeItem, 17},  // the magic code
}};

// Leading hexadecimal digits of a cell; none reads 0.
uint32_t cellValue(std::string_view text) {
    return hextext::Cursor(text).field(text.size());
}

uint8_t recordChecksum(uint16_t address, const std::vector<uint8_t>& bytes) {
    uint32_t sum = static_cast<uint32_t>(bytes.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t b : bytes) {
        sum += b;
    }
    return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

std::string bytesText(const std::vector<uint8_t>& bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += strFormat("%02X", b);
    }
    return s;
}

} // namespace

uint8_t blankConfigChecksum(uint16_t address) {
    return recordChecksum(address, std::vector<uint8_t>(kConfigRecordBytes, kBlank));
}

HexRecordRow blankConfigRow(uint16_t address) {
    return {"10", strFormat("%04X", address), "00", std::string(kBlankData),
            strFormat("%02X", blankConfigChecksum(address))};
}

std::vector<HexRecordRow> blankConfigRows() {
    std::vector<HexRecordRow> rows;
    rows.reserve(kConfigAreaRecords);
    for (int i = 0; i < kConfigAreaRecords; ++i) {
        rows.push_back(blankConfigRow(static_cast<uint16_t>(kConfigAreaStart + i * 16)));
    }
    return rows;
}

std::optional<uint16_t> rowAddress(const HexRecordRow& row) {
    if (row.addr.size() != 4) {
        return std::nullopt;
    }
    uint32_t v = 0;
    for (char c : row.addr) {
        const int d = hextext::digit(c);
        if (d < 0) {
            return std::nullopt;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return static_cast<uint16_t>(v);
}

bool inConfigArea(const HexRecordRow& row) {
    const auto a = rowAddress(row);
    return a && *a >= kConfigAreaStart && *a <= kConfigAreaEnd;
}

bool isBlankDataRow(const HexRecordRow& row) {
    return row.data.starts_with(kBlankData);
}

void rowsWithConfigArea(std::string_view text, std::vector<HexRecordRow>& rows) {
    std::vector<HexRecordRow> loaded;
    RowsFromHexText(text, loaded);
    const auto blank = blankConfigRows();
    // In front of the record that ended the reading (the end record); a text that simply ran
    // out of records gets the area after its last data record.
    const bool ended = !loaded.empty() && cellValue(loaded.back().type) != kDataType;
    loaded.insert(ended ? loaded.end() - 1 : loaded.end(), blank.begin(), blank.end());
    rows = std::move(loaded);
}

HexLoadOutcome loadConfigHexFile(const std::filesystem::path& path, std::vector<HexRecordRow>& rows,
                                 const PermilleFn& progress, std::stop_token stop) {
    HexLoadOutcome r;
    if (stop.stop_requested()) {
        r.stopped = true;
        return r;
    }
    std::string text;
    if (!readWholeFile(path, kConfigHexFileLimit, text, &r.error)) {
        return r;
    }
    rowsWithConfigArea(text, rows);
    if (progress) {
        progress(1000);
    }
    r.ok = true;
    return r;
}

std::optional<std::size_t> configRowIndex(const std::vector<HexRecordRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rowAddress(rows[i]) == kConfigAreaStart) {
            return i;
        }
    }
    return std::nullopt;
}

std::array<std::vector<uint8_t>, 4> configRecordBytes(const ConfigValues& values) {
    std::array<std::vector<uint8_t>, 4> records;
    for (std::size_t r = 0; r < records.size(); ++r) {
        auto& bytes = records[r];
        for (int item = kRecordItems[r].first; item < kRecordItems[r].second; ++item) {
            appendItemBytes(item, values[static_cast<std::size_t>(item)], bytes);
        }
        bytes.resize(kConfigRecordBytes, kBlank);
    }
    return records;
}

bool writeConfigRecords(std::vector<HexRecordRow>& rows, std::size_t first,
                        const ConfigValues& values) {
    const auto records = configRecordBytes(values);
    if (first > rows.size() || rows.size() - first < records.size()) {
        return false;
    }
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto address = static_cast<uint16_t>(kConfigAreaStart + r * kConfigRecordBytes);
        HexRecordRow& row = rows[first + r];
        row.data = bytesText(records[r]);
        row.checsum = strFormat("%02X", recordChecksum(address, records[r]));
    }
    return true;
}

void recomputeRowChecksum(HexRecordRow& row) {
    const auto address = rowAddress(row).value_or(static_cast<uint16_t>(cellValue(row.addr)));
    uint32_t sum = cellValue(row.length) + (address >> 8) + (address & 0xFF) + cellValue(row.type);
    for (std::size_t i = 0; i + 1 < row.data.size(); i += 2) {
        sum += cellValue(std::string_view(row.data).substr(i, 2));
    }
    row.checsum = strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF);
}

void clearConfigRows(std::vector<HexRecordRow>& rows) {
    for (HexRecordRow& row : rows) {
        if (const auto a = rowAddress(row); a && *a >= kConfigAreaStart && *a <= kConfigAreaEnd) {
            row.data = std::string(kBlankData);
            row.checsum = strFormat("%02X", blankConfigChecksum(*a));
        }
    }
}

std::vector<HexRecordRow> rowsToSave(const std::vector<HexRecordRow>& rows) {
    std::vector<HexRecordRow> out;
    out.reserve(rows.size());
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
                 [](const HexRecordRow& row) { return !isBlankDataRow(row); });
    return out;
}

std::string configHexText(const std::vector<HexRecordRow>& rows) {
    return RowsHexText(rowsToSave(rows));
}

std::filesystem::path saveConfigHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when) {
    return SaveRowsAsHex(rowsToSave(rows), folder, when);
}

bool writeConfigHex(const std::vector<HexRecordRow>& rows, const std::filesystem::path& file,
                    std::string* error) {
    return writeFileContent(file, configHexText(rows), error);
}

} // namespace orvix::gen
