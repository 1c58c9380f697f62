/*
 * Writes the cells as named lines in three sections and reads such lines back by name, so their
 * order in the file does not matter. Loading works on a copy of the cells and hands it over only
 * when no value was refused. Saving checks all cells before it touches the disk, then builds the
 * dated path, makes its folder and writes the text.
 */
#include "core/gen/ConfigFile.h"

#include "core/graph/DatedPath.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <system_error>

namespace orvix::gen {

namespace {

// Covers items first up to but not including end, so the three calls in conText meet without a gap
// or overlap.
void appendSection(std::string& out, const char* header, const ConfigCells& cells, int first,
                   int end) {
    out += header;
    out += '\n';
    for (int i = first; i < end; ++i) {
        out += kConfigItems[static_cast<std::size_t>(i)].name;
        out += '/';
        out += cells[static_cast<std::size_t>(i)];
        out += "/\n";
    }
}

} // namespace

std::string conText(const ConfigCells& cells) {
    std::string out;
    appendSection(out, kConItemsHeader, cells, 0, kFirstTouchPort);
    appendSection(out, kConTouchHeader, cells, kFirstTouchPort, kFirstLedPort);
    appendSection(out, kConLedHeader, cells, kFirstLedPort, kConfigItemCount);
    out += kConEnd;
    return out;
}

ConLoadReport readConText(std::string_view text, ConfigCells& cells) {
    ConLoadReport report;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // The end marker also starts with ':' and is merely skipped, so lines after it are still
        // read.
        if (line.empty() || line == "\r" || line.front() == ':') {
            continue;
        }
        const std::size_t slash = line.find('/');
        if (slash == std::string_view::npos) {
            ++report.unknown;
            continue;
        }
        const auto item = configItemByName(line.substr(0, slash));
        if (!item) {
            ++report.unknown;
            continue;
        }
        std::string_view value = line.substr(slash + 1);
        // The value ends at the next '/': "name/12/" gives "12", "name/" gives an empty text, and
        // anything after the second '/' is dropped.
        value = value.substr(0, value.find('/'));
        // A file saved with CR LF line ends and no closing '/' would carry the CR into the cell.
        while (value.ends_with('\r')) {
            value.remove_suffix(1);
        }
        if (auto refused = cellTextRefusal(*item, value)) {
            // Only the first refusal is kept as text, while the count goes on and later lines are
            // still applied to the cells passed in.
            if (report.refused++ == 0) {
                report.firstRefusal = "line " + std::to_string(lineNo) + ": " + *refused;
            }
            continue;
        }
        // When a name occurs twice the later line wins, and both count as applied.
        cells[static_cast<std::size_t>(*item)] = std::string(value);
        ++report.applied;
    }
    return report;
}

bool loadConFile(const std::filesystem::path& file, ConfigCells& cells, ConLoadReport* report,
                 std::string* error) {
    std::string text;
    if (!readWholeFile(file, kConFileLimit, text, error)) {
        return false;
    }
    // Starts from the current cells, so items the file does not name keep their text.
    ConfigCells read = cells;
    const ConLoadReport r = readConText(text, read);
    // Filled before the refusal test, so the caller gets the counts for a refused file too; an
    // unreadable file leaves the report untouched.
    if (report) {
        *report = r;
    }
    // Unknown lines do not fail the load; they only show up in the report.
    if (r.refused > 0) {
        if (error) {
            *error = fileError(file, r.firstRefusal);
        }
        return false;
    }
    cells = std::move(read);
    return true;
}

bool writeConFile(const std::filesystem::path& file, const ConfigCells& cells, std::string* error) {
    if (const auto refused = cellsRefusal(cells)) {
        if (error) {
            *error = file.string() + ": " + refused->message;
        }
        return false;
    }
    return writeFileContent(file, conText(cells), error);
}

std::filesystem::path saveConFile(const std::filesystem::path& folder, const ConfigCells& cells,
                                  std::time_t when, std::string* error) {
    std::tm local{};
    // The reentrant form fills a local struct, so a save on another thread cannot overwrite the
    // time.
    localtime_r(&when, &local);
    if (const auto refused = cellsRefusal(cells)) {
        // Refused before the dated folder is made: nothing is left behind.
        if (error) {
            *error = refused->message;
        }
        return {};
    }
    graph::DatedFile dated = graph::datedOutputFile(folder, "con", local);
    if (!graph::makeDatedFolder(dated, error)) {
        return {};
    }
    if (!writeConFile(dated.file, cells, error)) {
        return {};
    }
    return dated.file;
}

} // namespace orvix::gen
