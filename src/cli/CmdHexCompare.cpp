// orvix-cli hex compare: two HEX files line by line as the compare window lists them. Exit code
// as cmp: 0 when no line differs, 1 when some do, 2 when a file cannot be read.
#include "cli/CliCommand.h"
#include "core/gen/HexCompare.h"
#include "core/util/JsonText.h"

#include <cstdio>
#include <memory>
#include <string>

namespace orvix::cli {

namespace {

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
        s += t.empty() ? "  " : t;
    }
    return s;
}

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

void printText(const gen::CompareResult& r) {
    std::printf("Index Line Address\n");
    for (const gen::ResultRow& res : r.results) {
        std::printf("%-5s %-4s %s\n", res.index.c_str(), res.line.c_str(), res.address.c_str());
    }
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

void printJson(const CompareArgs& a, const gen::CompareResult& r) {
    std::printf("{\"file1\":%s,\"file2\":%s,\"differingOnly\":%s,\"lines\":%zu,\"differing\":%zu,"
                "\"results\":[",
                jsonQuoted(a.file1).c_str(), jsonQuoted(a.file2).c_str(),
                a.differingOnly ? "true" : "false", r.rows.size(), r.results.size());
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
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 2;
    }
    if (a.json) {
        printJson(a, r.result);
    } else {
        printText(r.result);
    }
    return r.result.results.empty() ? 0 : 1;
}

} // namespace

void addHexCompareCommand(CLI::App& hex, int* exitCode) {
    auto args = std::make_shared<CompareArgs>();
    auto* cmd = hex.add_subcommand("compare", "Compare two HEX files line by line");
    cmd->add_option("A", args->file1, "First HEX file")->required()->check(CLI::ExistingFile);
    cmd->add_option("B", args->file2, "Second HEX file")->required()->check(CLI::ExistingFile);
    cmd->add_flag("--diff-only", args->differingOnly, "Drop the lines that are equal (\"!=\")");
    cmd->add_flag("--json", args->json, "Print the result as one JSON object");
    cmd->callback([args, exitCode] { *exitCode = runCompare(*args); });
}

} // namespace orvix::cli
