/*
 * Holds the script table, converts it to and from its text file and reads its cells as numbers. An
 * edit changes the cells under the table lock, then notifies the observer under a second lock.
 * Saving and loading work on a table the caller passes in, so they take no lock and reach a live
 * script only through table() and setTable(). Cells stay plain text throughout; scriptWarnings()
 * judges them with the number readers the interpreter's rules are written in.
 */
#include "core/tools/I2cScript.h"
#include "core/graph/DatedPath.h"
#include "core/util/Format.h"
#include "core/util/HexDigit.h"
#include "core/util/InputFile.h"
#include "core/util/OutputFile.h"

#include <algorithm>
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
    // The cast is needed because isspace is undefined for a negative char.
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
    // An empty result can thus mean a blank cell or a position outside the table.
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
    // The table lock is released by now, so the observer may call cell() or table(). It must not
    // call setCell(), setTable() or setObserver(), which would lock observerMutex_ again on the
    // same thread.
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
        // Row and column -1 stand for the whole table: one call instead of 900.
        observer_(-1, -1);
    }
}

void I2cScript::setObserver(CellObserver observer) {
    // The lock waits out a notification in progress on another thread, so the old observer is no
    // longer running once this returns.
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

std::string formatIfc(const ScriptTable& table) {
    std::string out = kIfcHeaderLine;
    out += '\n';
    for (const auto& row : table) {
        for (const auto& c : row) {
            out += c;
            // The space keeps an empty cell from leaving a bare '/' at the start of a field, which
            // parseIfc() takes as the end of the row.
            out += " /";
        }
        out += '\n';
    }
    out += kIfcEndLine;
    return out;
}

std::string IfcLoadReport::summary() const {
    std::string out;
    // Zero counts are left out: two dropped rows and one cut cell give "2 rows past row 100
    // dropped, 1 over-long cells cut".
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

// Rows fill in the order the lines come; the Index field is stored like the others and does not
// choose the row. Columns a line does not reach also keep their old text, so a caller that wants
// no leftovers passes a fresh table.
IfcLoadReport parseIfc(std::string_view text, ScriptTable& table) {
    IfcLoadReport report;
    int row = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line needs no line feed; start then moves past the size and the loop ends.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A leading colon alone marks a header or end line, wherever it stands, and such a line
        // uses up no row. An empty line does use one and leaves its cells as they were.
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
            // Text behind the last '/' is ignored, such as the carriage return of a CRLF line.
            // Stopping at a '/' in first place also ensures that field below has at least one
            // character for back().
            if (slash == std::string_view::npos || slash == 0) {
                break;
            }
            if (column >= kScriptColumns) {
                // Scanning goes on past the ninth field just to count the surplus.
                ++report.fieldsDropped;
                rest.remove_prefix(slash + 1);
                continue;
            }
            std::string_view field = rest.substr(0, slash);
            rest.remove_prefix(slash + 1);
            // Just one space goes: a cell of three spaces, saved as four before the '/', comes
            // back as three.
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
    // The folder must exist before the file is written; if either step fails, the empty path tells
    // the caller.
    if (!graph::makeDatedFolder(f, error) || !writeFileContent(f.file, formatIfc(table), error)) {
        return {};
    }
    return f.file;
}

bool loadIfc(const std::filesystem::path& file, ScriptTable& table, IfcLoadReport* report,
             std::string* error) {
    std::string text;
    // Reading comes first, so a file that cannot be read leaves the table untouched.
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
        // Clamping at each digit makes "1FFFFFFFF" read as FFFFFFFF instead of wrapping.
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
        // The limit is that of int and applies before the sign: with a 64-bit long, "-3000000000"
        // reads -2147483647.
        v = std::min<long>(v * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
    }
    return negative ? -v : v;
}

namespace {

bool blank(std::string_view text) {
    return skipSpaces(text) == text.size();
}

// True when the whole cell is the number the interpreter reads (leading spaces allowed, as it
// skips them); a cell with trailing text reads as its leading digits only. Hexadecimal cells may
// begin with 0x, decimal ones with a sign.
bool wholeNumber(std::string_view text, bool hex) {
    size_t i = skipSpaces(text);
    if (hex && text.size() >= i + 2 && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    } else if (!hex && i < text.size() && (text[i] == '-' || text[i] == '+')) {
        ++i;
    }
    const auto digit = [hex](char c) {
        const auto u = static_cast<unsigned char>(c);
        return hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
    };
    // At least one digit is required, so a blank cell or a bare "0x" is not a number.
    return i < text.size() &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), digit);
}

} // namespace

std::vector<ScriptWarning> scriptWarnings(const ScriptTable& table) {
    std::vector<ScriptWarning> out;
    const auto cellOf = [&](int row, int column) -> const std::string& {
        return table[static_cast<size_t>(row)][static_cast<size_t>(column)];
    };
    // Without any "O" the start stays at the first row; with several, the first one counts.
    int start = 0;
    for (int r = 0; r < kScriptRows; ++r) {
        if (cellOf(r, kScriptStep) == kStepCurrent) {
            start = r;
            break;
        }
    }
    // Tested apart from the row loop, which passes over END rows.
    if (cellOf(start, kScriptCmd) == "END") {
        out.push_back({start + 1, "the start marker \"O\" stands on this END row: a run ends "
                                  "here at once and runs no step"});
    }
    for (int r = 0; r < kScriptRows; ++r) {
        const std::string& cmd = cellOf(r, kScriptCmd);
        const auto warn = [&](std::string text) { out.push_back({r + 1, std::move(text)}); };
        const auto hexField = [&](int column, uint32_t limit, const char* what) {
            const std::string& t = cellOf(r, column);
            const uint32_t v = scriptHex(t);
            // The two tests are independent, so one cell can warn twice: "1FFFFZ" against a limit
            // of FFFF is reported as read as 1FFFF and then as not fitting.
            if (!wholeNumber(t, true)) {
                warn(strFormat("%s \"%s\" is not hexadecimal: read as %X", kScriptHeaders[column],
                               t.c_str(), v));
            }
            if (v > limit) {
                warn(strFormat("%s %X does not fit %s", kScriptHeaders[column], v, what));
            }
        };
        const auto decimalField = [&](int column) {
            const std::string& t = cellOf(r, column);
            if (!wholeNumber(t, false)) {
                warn(strFormat("%s \"%s\" is not a decimal number: read as %ld",
                               kScriptHeaders[column], t.c_str(), scriptDecimal(t)));
            }
        };
        const auto jumpField = [&] {
            const std::string& t = cellOf(r, kScriptJump);
            const long j = scriptDecimal(t);
            // The range is tested first, so a cell gets one warning at most: an empty cell reads 0
            // and names a missing row, while "12a" is in range and is reported as read as 12.
            if (j < 1 || j > kScriptRows) {
                warn(strFormat("jump to row \"%s\", which does not exist (1..%d): the run goes "
                               "on with the next row",
                               t.c_str(), kScriptRows));
            } else if (!wholeNumber(t, false)) {
                decimalField(kScriptJump);
            }
        };
        // These rows have no number field to check; a blank command is an empty step, such as the
        // three spaces of the drop-down.
        if (blank(cmd) || cmd == "END" || cmd == "FORe") {
            continue;
        }
        if (cmd == "WRITE") {
            // The command carries four hexadecimal digits per field; more are cut off.
            hexField(kScriptSla, 0xFFFF, "16 bits: only its low 16 bits are sent");
            hexField(kScriptMra, 0xFFFF, "16 bits: only its low 16 bits are sent");
            hexField(kScriptData, 0xFFFF, "16 bits: only its low 16 bits are sent");
        } else if (cmd == "DELAY") {
            decimalField(kScriptDelay);
        } else if (cmd == "FORs") {
            decimalField(kScriptLoop);
        } else if (cmd == "JUMP") {
            jumpField();
        } else if (cmd == "IF") {
            hexField(kScriptData, 0xFF, "the live byte (00..FF): the jump is never taken");
            jumpField();
        } else {
            // Command words match exactly, so "write" or "WRITE " with a trailing space also ends
            // up here.
            warn("unknown command word \"" + cmd + "\": the run passes over this row");
        }
    }
    return out;
}

} // namespace orvix
