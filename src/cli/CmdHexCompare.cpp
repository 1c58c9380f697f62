// orvix-cli hex compare: two HEX files line by line as the compare window lists them. Exit code
// as cmp: 0 when the files hold the same lines, 1 when they differ (checksum bytes included, also
// where --diff-only leaves such a line out of the list), 2 when a file cannot be read. Faults in
// a file that is still compared (record checksum errors, truncated records, bytes written twice)
// are warnings with their line numbers.
#include "cli/CliCommand.h"
#include "core/gen/HexCompare.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orvix::cli {

namespace {

// Compares two HEX files with gen::runHexCompare and prints the outcome as two text tables or one
// JSON object. The callback set up by addHexCompareCommand passes the parsed arguments to
// runCompare, which chooses the output form and the exit code. The result keeps the compared lines
// in rows, while the entries of results point into them by index, so both printers fetch the row
// of an entry before they show its bytes. Warnings go to stderr in text form and into the object
// in JSON form.
struct CompareArgs {
    std::string file1;
    std::string file2;
    bool differingOnly = false;
    bool json = false;
};

// The 21 cells of one side, blank when that side has no record on the line.
std::string cells(const gen::CompareRow& row, int side) {
    std::string s;
    for (int j = 0; j < gen::kSlotBytes; ++j) {
        if (j > 0) {
            s.push_back(' ');
        }
        const std::string t = row.cellText(side, j);
        // A missing cell takes two blanks to keep the columns in line. A side is therefore 21 * 2
        // + 20 = 62 characters wide, the width the heading in printText reserves for file 1.
        s += t.empty() ? "  " : t;
    }
    return s;
}

// Gives null for a side without a record on the line, which a reader can tell from a record.
// Otherwise the cells are joined without blanks, so 10 and 0F become "100F".
std::string jsonSide(const gen::CompareRow& row, int side) {
    if (!(side == 0 ? row.has1 : row.has2)) {
        return "null";
    }
    std::string s;
    for (int j = 0; j < gen::kSlotBytes; ++j) {
        s += row.cellText(side, j);
    }
    return jsonQuoted(s);
}

// File numbers start at 1 here, unlike the sides of a row, which start at 0.
std::string pathOf(const CompareArgs& a, int file) {
    return file == 1 ? a.file1 : a.file2;
}

void printWarningsText(const CompareArgs& a, const gen::CompareOutcome& o) {
    for (const gen::FileWarning& w : o.warnings) {
        std::fprintf(stderr, "warning: %s: %s\n", pathOf(a, w.file).c_str(),
                     w.warning.message.c_str());
    }
    if (o.warningsLeftOut > 0) {
        std::fprintf(stderr, "warning: %zu more not listed\n", o.warningsLeftOut);
    }
}

std::string jsonWarnings(const CompareArgs& a, const gen::CompareOutcome& o) {
    std::string s = "[";
    for (size_t i = 0; i < o.warnings.size(); ++i) {
        const gen::FileWarning& w = o.warnings[i];
        // The quoted strings are temporaries that live until the end of this statement, long
        // enough for strFormat to read their c_str() pointers.
        s += strFormat("%s{\"file\":%s,\"line\":%u,\"kind\":\"%s\",\"message\":%s}", i ? "," : "",
                       jsonQuoted(pathOf(a, w.file)).c_str(), w.warning.line,
                       gen::hexWarningKindName(w.warning.kind),
                       jsonQuoted(w.warning.message).c_str());
    }
    return s + "]";
}

void printText(const gen::CompareResult& r) {
    std::printf("Index Line Address\n");
    for (const gen::ResultRow& res : r.results) {
        std::printf("%-5s %-4s %s\n", res.index.c_str(), res.line.c_str(), res.address.c_str());
    }
    // Without entries both the heading and the rows of the second table are skipped, leaving the
    // first heading and the count.
    if (!r.results.empty()) {
        std::printf("\nLine %-62s | = | %s\n", "file 1", "file 2");
    }
    for (const gen::ResultRow& res : r.results) {
        const gen::CompareRow& row = r.rows[res.row];
        std::printf("%-4s %s | X | %s\n", res.line.c_str(), cells(row, 0).c_str(),
                    cells(row, 1).c_str());
    }
    std::printf("%zu of %zu lines differ\n", r.results.size(), r.rows.size());
}

void printHidden(size_t hidden) {
    // One hidden line reads "1 more line differs", two read "2 more lines differ", and zero prints
    // nothing.
    if (hidden > 0) {
        std::printf("%zu more line%s differ%s outside the data bytes (left out by --diff-only)\n",
                    hidden, hidden == 1 ? "" : "s", hidden == 1 ? "s" : "");
    }
}

void printJson(const CompareArgs& a, const gen::CompareOutcome& o) {
    const gen::CompareResult& r = o.result;
    // Leaves the results array open; the loop below fills it and the last printf closes array and
    // object. "differing" counts the listed entries, whereas "differ" is the verdict behind the
    // exit code and can be true with none listed under --diff-only.
    std::printf("{\"file1\":%s,\"file2\":%s,\"differingOnly\":%s,\"lines\":%zu,\"differing\":%zu,"
                "\"differ\":%s,\"hiddenDifferences\":%zu,\"warnings\":%s,"
                "\"warningsLeftOut\":%zu,\"results\":[",
                jsonQuoted(a.file1).c_str(), jsonQuoted(a.file2).c_str(),
                a.differingOnly ? "true" : "false", r.rows.size(), r.results.size(),
                o.differ ? "true" : "false", o.hiddenDifferences, jsonWarnings(a, o).c_str(),
                o.warningsLeftOut);
    for (size_t i = 0; i < r.results.size(); ++i) {
        const gen::ResultRow& res = r.results[i];
        const gen::CompareRow& row = r.rows[res.row];
        std::printf("%s{\"index\":%s,\"line\":%s,\"address\":%s,\"file1\":%s,\"file2\":%s}",
                    i ? "," : "", jsonQuoted(res.index).c_str(), jsonQuoted(res.line).c_str(),
                    jsonQuoted(res.address).c_str(), jsonSide(row, 0).c_str(),
                    jsonSide(row, 1).c_str());
    }
    std::printf("]}\n");
}

int runCompare(const CompareArgs& a) {
    const gen::CompareOutcome r = gen::runHexCompare(a.file1, a.file2, a.differingOnly);
    if (!r.ok) {
        // The file error goes first when there is one; the general error is the fallback.
        const std::string& why = r.fileError.empty() ? r.error : r.fileError;
        // With --json the reason is printed on stdout as an object as well as on stderr, so a
        // script still has something to parse.
        if (a.json) {
            std::printf("{\"error\":%s}\n", jsonQuoted(why).c_str());
        }
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    if (a.json) {
        printJson(a, r);
    } else {
        printWarningsText(a, r);
        printText(r.result);
        printHidden(r.hiddenDifferences);
    }
    return r.differ ? 1 : 0;
}

} // namespace

void addHexCompareCommand(CLI::App& hex, int* exitCode) {
    auto args = std::make_shared<CompareArgs>();
    auto* cmd = hex.add_subcommand("compare", "Compare two HEX files line by line");
    // These two have no existence check in the parser, unlike the file of hex checksum, so a
    // missing file reaches runCompare and gives its exit code 2.
    cmd->add_option("A", args->file1, "First HEX file")->required();
    cmd->add_option("B", args->file2, "Second HEX file")->required();
    cmd->add_flag("--diff-only", args->differingOnly, "Drop the lines that are equal (\"!=\")");
    cmd->add_flag("--json", args->json, "Print the result as one JSON object");
    // Holding args by value keeps the fields alive that the options above write to.
    cmd->callback([args, exitCode] { *exitCode = runCompare(*args); });
}

} // namespace orvix::cli
