/*
 * Holds a firmware image as rows of HEX record cells, puts a blank configuration area into it on
 * loading, fills or clears that area, and turns the rows back into text. rowsWithConfigArea builds
 * the list, configRowIndex finds the area in it, and writeConfigRecords takes that index and
 * encodes the values into four consecutive rows. A row belongs to the area only while the extended
 * address base is zero, so searching and clearing carry the base from row to row. The cells are
 * text, so whatever changes the data must renew the checksum cell too. Saving leaves blank data
 * rows out.
 */
#include "core/gen/ConfigArea.h"

#include "core/flash/HexText.h"
#include "core/gen/ConfigEncoding.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace orvix::gen {

namespace {

constexpr uint32_t kDataType = 0x00;
constexpr uint8_t kBlank = 0xFF;
// 32 digits are 16 bytes, which must agree with the length "10" in blankConfigRow and with the
// byte count blankConfigChecksum sums.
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

constexpr uint32_t kEndType = 0x01;
constexpr uint32_t kSegmentType = 0x02;
constexpr uint32_t kLinearType = 0x04;

struct RecordLine {
    HexRecordRow row;
    uint32_t type = 0;
    // Set for any record with two data bytes, a data record included, so the type has to be tested
    // before this is used.
    uint32_t value = 0; // an address record's 16-bit value
};

// One line ":LLAAAATT<data>CC" of hexadecimal digits whose length agrees with its length field;
// the checksum is kept as written. nullopt for anything else.
std::optional<RecordLine> parseRecordLine(std::string_view line) {
    constexpr std::size_t kHeadDigits = 8; // length, address, type
    // The shortest record has no data and 11 characters, as in ":00000001FF".
    if (line.size() < 1 + kHeadDigits + 2 || line.front() != ':') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    // This has to come before the fields are read: cellValue stops at the first character that is
    // no digit and would accept a damaged field as a smaller number.
    if (!std::all_of(line.begin(), line.end(), [](char c) { return hextext::digit(c) >= 0; })) {
        return std::nullopt;
    }
    const uint32_t length = cellValue(line.substr(0, 2));
    // Length 10 hexadecimal, for example, needs 8 + 32 + 2 = 42 digits after the colon.
    if (line.size() != kHeadDigits + 2 * length + 2) {
        return std::nullopt;
    }
    const auto upper = [](std::string_view t) {
        std::string out(t);
        for (char& c : out) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return out;
    };
    RecordLine r;
    r.type = cellValue(line.substr(6, 2));
    const std::string_view data = line.substr(kHeadDigits, 2 * length);
    r.row = {upper(line.substr(0, 2)), upper(line.substr(2, 4)), upper(line.substr(6, 2)),
             upper(data), upper(line.substr(kHeadDigits + 2 * length))};
    if (length == 2) {
        r.value = cellValue(data);
    }
    return r;
}

// The base the extended address records up to and including `row` give.
uint32_t baseAfter(const HexRecordRow& row, uint32_t base) {
    const uint32_t type = cellValue(row.type);
    if ((type == kSegmentType || type == kLinearType) && row.data.size() == 4) {
        // The 16-bit field is returned unshifted, and segment and linear records are treated
        // alike, because callers only ask whether the base is zero. ":020000040001F9" gives 1,
        // which puts the rows after it outside the configuration area.
        return cellValue(row.data);
    }
    return base;
}

// Two's complement of the byte sum, so that all bytes of the record add up to 0 modulo 256. The
// type is left out because it is 0 for data. A blank row at 0x3C00 sums to 16 + 0x3C + 16 * 255 =
// 0x103C, which gives C4.
uint8_t recordChecksum(uint16_t address, const std::vector<uint8_t>& bytes) {
    uint32_t sum = static_cast<uint32_t>(bytes.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t b : bytes) {
        sum += b;
    }
    // The outer mask turns 0x100 into 0 when the low byte of the sum is already 0.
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

// Stricter than cellValue: exactly four digits or nothing, so "3C0" and "3C0G" give nullopt
// instead of a wrong address. Four digits cannot exceed 16 bits, so the cast loses nothing.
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
    // A row is judged by its start address alone, and one without a readable address counts as
    // outside. The base is not known here; the caller has to check it.
    return a && *a >= kConfigAreaStart && *a <= kConfigAreaEnd;
}

bool isBlankDataRow(const HexRecordRow& row) {
    // An all-FF row of fewer than 16 bytes does not count as blank and is therefore kept on
    // saving.
    return row.data.size() >= kBlankData.size() && row.data.size() % 2 == 0 &&
           std::all_of(row.data.begin(), row.data.end(),
                       [](char c) { return c == 'F' || c == 'f'; });
}

// Works on a list of its own and moves it into `rows` at the end, so a refused text leaves the
// caller's rows as they were. Lines behind the end record are not read.
bool rowsWithConfigArea(std::string_view text, std::vector<HexRecordRow>& rows, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) {
            *why = std::move(reason);
        }
        return false;
    };
    std::vector<HexRecordRow> loaded;
    std::optional<std::size_t> areaAt; // in front of this row
    bool ended = false;
    int lineNo = 0;
    while (!text.empty() && !ended) {
        ++lineNo;
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // The carriage return of a CRLF line must go, since parseRecordLine rejects whatever is
        // not a digit after the colon.
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const auto record = parseRecordLine(line);
        if (!record) {
            return refuse("line " + std::to_string(lineNo) + " is not a HEX record");
        }
        const HexRecordRow& row = record->row;
        if (record->type == kEndType) {
            ended = true;
        } else if ((record->type == kSegmentType || record->type == kLinearType) &&
                   record->value != 0 && !areaAt) {
            // The row is not yet appended, so the current size is its own index. The area must
            // stand in front of the first record that sets a nonzero base; behind it the area's
            // addresses would belong to that base and configRowIndex would not find them.
            areaAt = loaded.size();
        }
        loaded.push_back(row);
    }
    if (loaded.empty()) {
        return refuse("no HEX records");
    }
    if (!areaAt) {
        // Without such a record the area goes in front of the end record, which is the last row
        // because reading stopped there, or at the very end when there is none.
        areaAt = ended ? loaded.size() - 1 : loaded.size();
    }
    const auto blank = blankConfigRows();
    loaded.insert(loaded.begin() + static_cast<std::ptrdiff_t>(*areaAt), blank.begin(),
                  blank.end());
    rows = std::move(loaded);
    return true;
}

HexLoadOutcome loadConfigHexFile(const std::filesystem::path& path, std::vector<HexRecordRow>& rows,
                                 const PermilleFn& progress, std::stop_token stop) {
    HexLoadOutcome r;
    // The stop request is looked at once, before reading; a load that has begun runs to its end.
    if (stop.stop_requested()) {
        r.stopped = true;
        return r;
    }
    std::string text;
    if (!readWholeFile(path, kConfigHexFileLimit, text, &r.error)) {
        return r;
    }
    std::string why;
    if (!rowsWithConfigArea(text, rows, &why)) {
        r.error = path.string() + ": " + why;
        return r;
    }
    if (progress) {
        progress(1000);
    }
    r.ok = true;
    return r;
}

// The result suits the `first` argument of writeConfigRecords. A row at the same address under a
// nonzero base is passed over, as is one whose address cannot be read.
std::optional<std::size_t> configRowIndex(const std::vector<HexRecordRow>& rows) {
    uint32_t base = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        base = baseAfter(rows[i], base);
        if (base == 0 && cellValue(rows[i].type) == kDataType &&
            rowAddress(rows[i]) == kConfigAreaStart) {
            return i;
        }
    }
    return std::nullopt;
}

std::array<std::vector<uint8_t>, 4> configRecordBytes(const ConfigValues& values) {
    std::array<std::vector<uint8_t>, 4> records;
    for (std::size_t r = 0; r < records.size(); ++r) {
        auto& bytes = records[r];
        // The second number of each pair is exclusive: {0, 8} encodes items 0 to 7.
        for (int item = kRecordItems[r].first; item < kRecordItems[r].second; ++item) {
            appendItemBytes(item, values[static_cast<std::size_t>(item)], bytes);
        }
        // Fills the record up to its full size with FF; the nine bytes of the first record get
        // seven more.
        bytes.resize(kConfigRecordBytes, kBlank);
    }
    return records;
}

bool writeConfigRecords(std::vector<HexRecordRow>& rows, std::size_t first,
                        const ConfigValues& values) {
    const auto records = configRecordBytes(values);
    // Testing `first` on its own keeps the unsigned subtraction from wrapping round to a huge
    // count.
    if (first > rows.size() || rows.size() - first < records.size()) {
        return false;
    }
    // All four rows are checked before the first is changed, so a false result means nothing was
    // written. They must follow one another at 0x3C00, 0x3C10, 0x3C20 and 0x3C30. The base is not
    // checked here.
    for (std::size_t r = 0; r < records.size(); ++r) {
        const HexRecordRow& row = rows[first + r];
        if (rowAddress(row) != kConfigAreaStart + r * kConfigRecordBytes || row.type.size() != 2 ||
            cellValue(row.type) != kDataType || row.length.size() != 2 ||
            cellValue(row.length) != kConfigRecordBytes ||
            row.data.size() != 2 * kConfigRecordBytes) {
            return false;
        }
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
    // An address that is not four digits still counts with its leading digits, so a checksum
    // always results.
    const auto address = rowAddress(row).value_or(static_cast<uint16_t>(cellValue(row.addr)));
    uint32_t sum = cellValue(row.length) + (address >> 8) + (address & 0xFF) + cellValue(row.type);
    // Takes whole digit pairs; a single digit left at the end is not summed.
    for (std::size_t i = 0; i + 1 < row.data.size(); i += 2) {
        sum += cellValue(std::string_view(row.data).substr(i, 2));
    }
    row.checsum = strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF);
}

void clearConfigRows(std::vector<HexRecordRow>& rows) {
    uint32_t base = 0;
    for (HexRecordRow& row : rows) {
        base = baseAfter(row, base);
        // The base test spares rows that carry the same 16-bit address in another part of memory.
        if (base != 0 || cellValue(row.type) != kDataType || !inConfigArea(row)) {
            continue;
        }
        // Every data byte the record holds; a record of another length keeps its length.
        row.data = std::string(2 * cellValue(row.length), 'F');
        recomputeRowChecksum(row);
    }
}

std::vector<HexRecordRow> rowsToSave(const std::vector<HexRecordRow>& rows) {
    std::vector<HexRecordRow> out;
    out.reserve(rows.size() + 1);
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), [](const HexRecordRow& row) {
        // Address and end records stay whatever their data; only blank data rows go, which
        // includes a configuration area that was never filled.
        return cellValue(row.type) != kDataType || !isBlankDataRow(row);
    });
    // An image that ran out of records after an address record still gets its end record.
    if (!out.empty() && cellValue(out.back().type) != kDataType &&
        cellValue(out.back().type) != kEndType) {
        out.push_back({"00", "0000", "01", "", "FF"});
    }
    return out;
}

std::string configHexText(const std::vector<HexRecordRow>& rows) {
    return RowsHexText(rowsToSave(rows));
}

// Drops the same rows as configHexText, so both ways of saving write the same records.
std::filesystem::path saveConfigHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when) {
    return SaveRowsAsHex(rowsToSave(rows), folder, when);
}

bool writeConfigHex(const std::vector<HexRecordRow>& rows, const std::filesystem::path& file,
                    std::string* error) {
    return writeFileContent(file, configHexText(rows), error);
}

} // namespace orvix::gen
