#include "core/tools/I2cScript.h"
#include "core/graph/DatedPath.h"
#include "core/util/Format.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <cctype>
#include <iterator>
#include <limits>

namespace orvix {

namespace {

bool inTable(int row, int column) {
    return row >= 0 && row < kScriptRows && column >= 0 && column < kScriptColumns;
}

size_t skipSpaces(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) {
        ++i;
    }
    return i;
}

} // namespace

I2cScript::I2cScript() : cells_(freshTable()) {}

ScriptTable I2cScript::freshTable() {
    ScriptTable t;
    for (int r = 0; r < kScriptRows; ++r) {
        t[static_cast<size_t>(r)][kScriptIndex] = std::to_string(r + 1);
    }
    // Assigned as a whole string: GCC 12 reports a false overlap (-Wrestrict) for the literal.
    t[0][kScriptStep] = std::string(kStepCurrent);
    return t;
}

std::string I2cScript::cell(int row, int column) const {
    if (!inTable(row, column)) {
        return {};
    }
    std::lock_guard lock(mutex_);
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void I2cScript::setCell(int row, int column, std::string text) {
    if (!inTable(row, column)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = std::move(text);
    }
    std::lock_guard lock(observerMutex_);
    if (observer_) {
        observer_(row, column);
    }
}

ScriptTable I2cScript::table() const {
    std::lock_guard lock(mutex_);
    return cells_;
}

void I2cScript::setTable(const ScriptTable& t) {
    {
        std::lock_guard lock(mutex_);
        cells_ = t;
    }
    std::lock_guard lock(observerMutex_);
    if (observer_) {
        observer_(-1, -1);
    }
}

void I2cScript::setObserver(CellObserver observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

std::string formatIfc(const ScriptTable& table) {
    std::string out = kIfcHeaderLine;
    out += '\n';
    for (const auto& row : table) {
        for (const auto& c : row) {
            out += c;
            out += " /";
        }
        out += '\n';
    }
    out += kIfcEndLine;
    return out;
}

std::string IfcLoadReport::summary() const {
    std::string out;
    const auto add = [&out](int n, const char* what) {
        if (n > 0) {
            out += strFormat("%s%d %s", out.empty() ? "" : ", ", n, what);
        }
    };
    add(linesDropped, "rows past row 100 dropped");
    add(fieldsDropped, "fields past the ninth dropped");
    add(cellsCut, "over-long cells cut");
    add(junkBytes, "unreadable bytes dropped");
    return out;
}

IfcLoadReport parseIfc(std::string_view text, ScriptTable& table) {
    IfcLoadReport report;
    int row = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == ':') {
            continue;
        }
        if (row >= kScriptRows) {
            ++report.linesDropped;
            continue;
        }
        auto& cells = table[static_cast<size_t>(row++)];
        ++report.rowsLoaded;
        std::string_view rest = line;
        for (int column = 0;; ++column) {
            const size_t slash = rest.find('/');
            if (slash == std::string_view::npos || slash == 0) {
                break;
            }
            if (column >= kScriptColumns) {
                ++report.fieldsDropped;
                rest.remove_prefix(slash + 1);
                continue;
            }
            std::string_view field = rest.substr(0, slash);
            rest.remove_prefix(slash + 1);
            if (field.back() == ' ') {
                field.remove_suffix(1); // the space saving puts before each '/'
            }
            std::string cell;
            bool cut = false;
            for (char ch : field) {
                const auto u = static_cast<unsigned char>(ch);
                if (u < 0x20 || u > 0x7E) {
                    ++report.junkBytes;
                } else if (cell.size() < kIfcCellLimit) {
                    cell += ch;
                } else {
                    cut = true;
                }
            }
            report.cellsCut += cut ? 1 : 0;
            cells[static_cast<size_t>(column)] = std::move(cell);
        }
    }
    return report;
}

std::filesystem::path saveIfc(const ScriptTable& table, const std::filesystem::path& chosen,
                              std::string* error) {
    graph::DatedFile f = graph::datedOutputFile(chosen, kIfcExtension, graph::localNow());
    if (!graph::makeDatedFolder(f, error) || !writeFileContent(f.file, formatIfc(table), error)) {
        return {};
    }
    return f.file;
}

bool loadIfc(const std::filesystem::path& file, ScriptTable& table, IfcLoadReport* report,
             std::string* error) {
    std::string text;
    if (!readWholeFile(file, kMaxSmallTextBytes, text, error)) {
        return false;
    }
    const IfcLoadReport r = parseIfc(text, table);
    if (report) {
        *report = r;
    }
    return true;
}

uint32_t scriptHex(std::string_view text) {
    size_t i = skipSpaces(text);
    if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    uint64_t v = 0;
    for (int d = 0; i < text.size() && (d = hexDigit(text[i])) >= 0; ++i) {
        v = v * 16 + static_cast<uint64_t>(d);
        v = std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max());
    }
    return static_cast<uint32_t>(v);
}

long scriptDecimal(std::string_view text) {
    size_t i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = std::min<long>(v * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
    }
    return negative ? -v : v;
}

} // namespace orvix
