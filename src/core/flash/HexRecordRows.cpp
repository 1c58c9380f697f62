#include "core/flash/HexRecordRows.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexText.h"
#include "core/graph/DatedPath.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <system_error>

namespace orvix {

namespace {

constexpr const char* kEndRecordLine = ":00000001FF\n";
constexpr uint32_t kWordsPerRow = 8;

HexRecordRow endRow() {
    return {"00", "0000", "01", "", "FF"};
}

// The type column read as a hexadecimal number: leading digits only, none reads 0.
uint32_t typeValue(const std::string& type) {
    uint32_t value = 0;
    for (char c : type) {
        const int d = hextext::digit(c);
        if (d < 0) {
            break;
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
}

// Rows of the ISP list that hold no flash data carry a word in their type column. A saved list
// writes them like records; read back as records, the word would read as type 00 and the row
// would turn into flash data at the information area's address, with its text as garbled bytes.
constexpr std::string_view kInfoRowTypes[] = {"PRINT", "INR", "IN"};
constexpr std::string_view kJudgements[] = {"PASS", "FAIL"};
constexpr size_t kChecksumChars = 2;

std::string_view infoRowType(const hextext::Cursor& cur) {
    for (std::string_view t : kInfoRowTypes) {
        if (cur.peek(t.size()) == t) {
            return t;
        }
    }
    return {};
}

// The rest of an information row's line split into its data and checsum columns as the reads
// make them: judgement rows end with PASS or FAIL, "INR" rows with a two-digit checksum, "IN"
// rows have none.
void splitInfoRow(std::string_view type, std::string_view rest, HexRecordRow& row) {
    size_t checksum = 0;
    if (type == "PRINT") {
        for (std::string_view j : kJudgements) {
            if (rest.ends_with(j)) {
                checksum = j.size();
            }
        }
    } else if (type == "INR") {
        checksum = std::min(rest.size(), kChecksumChars);
    }
    row.data = std::string(rest.substr(0, rest.size() - checksum));
    row.checsum = std::string(rest.substr(rest.size() - checksum));
}

} // namespace

bool LoadRowsFromHex(const std::filesystem::path& path, std::vector<HexRecordRow>& rows) {
    std::string text;
    if (!readWholeFile(path, kMaxHexFileBytes, text)) {
        return false;
    }
    RowsFromHexText(text, rows);
    return true;
}

void RowsFromHexText(std::string_view text, std::vector<HexRecordRow>& rows) {
    hextext::Cursor cur(text);
    while (cur.skipPast(':')) {
        const uint32_t length = cur.field();
        const uint32_t high = cur.field();
        const uint32_t low = cur.field();
        if (const std::string_view info = infoRowType(cur); !info.empty()) {
            cur.skip(info.size());
            HexRecordRow row{strFormat("%02X", length),
                             strFormat("%02X%02X", high, low),
                             std::string(info),
                             {},
                             {}};
            splitInfoRow(info, cur.restOfLine(), row);
            rows.push_back(std::move(row));
            continue;
        }
        const uint32_t type = cur.field();
        HexRecordRow row{strFormat("%02X", length),
                         strFormat("%02X%02X", high, low),
                         strFormat("%02X", type),
                         {},
                         {}};
        if (type != 0) {
            // The next two characters are taken as the checksum of an end record, and the list
            // ends with this row.
            row.checsum = strFormat("%02X", cur.field());
            rows.push_back(std::move(row));
            break;
        }
        row.data.reserve(length * 2);
        for (uint32_t k = 0; k < length; ++k) {
            row.data += strFormat("%02X", cur.field());
        }
        row.checsum = strFormat("%02X", cur.field());
        rows.push_back(std::move(row));
    }
}

bool LoadRowsFromDm(const std::filesystem::path& path, std::vector<HexRecordRow>& rows) {
    std::string text;
    if (!readWholeFile(path, kMaxHexFileBytes, text)) {
        return false;
    }
    RowsFromDmText(text, rows);
    return true;
}

void RowsFromDmText(std::string_view text, std::vector<HexRecordRow>& rows) {
    hextext::Cursor cur(text);
    bool rowOpen = false;
    uint32_t nextWord = 0;
    uint32_t rowWords = 0;
    uint32_t sum = 0;
    while (cur.skipPast('S')) {
        const char type = cur.take();
        if (type != '1' && type != '9') {
            continue;
        }
        const uint32_t count = cur.field();
        if (count <= 4 && type != '9') {
            continue;
        }
        uint32_t bytes[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = cur.field();
            if (k < 4) {
                bytes[k] = v;
            }
        }
        if (type == '9') {
            rows.push_back(endRow());
            break;
        }
        const uint32_t w = bytes[0] * 256 + bytes[1];
        // A row is one record of consecutive words: an eight-word boundary, or a word that does
        // not follow the row's last one, starts a new row at the word's own address.
        if (w % kWordsPerRow == 0 || !rowOpen || w != nextWord) {
            rows.push_back({"", strFormat("%02X%02X", bytes[0], bytes[1]), "00", "", ""});
            rowOpen = true;
            rowWords = 0;
            sum = bytes[0] + bytes[1];
        }
        nextWord = w + 1;
        HexRecordRow& row = rows.back();
        row.data += strFormat("%02X%02X", bytes[2], bytes[3]);
        sum += bytes[2] + bytes[3];
        ++rowWords;
        // The row's length and checksum always describe the words it holds, so a short last row
        // is still a valid record.
        const uint32_t length = rowWords * 2;
        row.length = strFormat("%02X", length);
        row.checsum = strFormat("%02X", (0x100 - ((sum + length) & 0xFF)) & 0xFF);
    }
}

std::string RowsHexText(const std::vector<HexRecordRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += ':';
        out += row.length;
        out += row.addr;
        out += row.type;
        out += row.data;
        out += row.checsum;
        out += '\n';
    }
    if (rows.empty() || typeValue(rows.back().type) == 0) {
        out += kEndRecordLine;
    }
    return out;
}

std::filesystem::path SaveRowsAsHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder, std::time_t when,
                                    std::string* error) {
    std::tm local{};
    localtime_r(&when, &local);
    graph::DatedFile dated = graph::datedOutputFile(folder, "hex", local);
    if (!graph::makeDatedFolder(dated, error) ||
        !writeFileContent(dated.file, RowsHexText(rows), error)) {
        return {};
    }
    return dated.file;
}

std::filesystem::path SaveRowsAsHex(const std::vector<HexRecordRow>& rows,
                                    const std::filesystem::path& folder) {
    return SaveRowsAsHex(rows, folder, std::time(nullptr));
}

} // namespace orvix
