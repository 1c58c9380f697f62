// orvix-cli production report / export: the station's (or the line's) production records for
// scripts and spreadsheets. The report goes to stdout, or through the output writer with -o.
#include "cli/CliCommand.h"
#include "core/production/ProductionLog.h"
#include "core/production/ProductionText.h"
#include "core/settings/SettingsStore.h"
#include "core/util/OutputFile.h"

#include <cstdio>
#include <memory>

namespace orvix::cli {
namespace {

// Reads production records through ProductionLog and writes them either as a summed-up report or,
// record by record, as CSV. setupProduction fills one set of options per subcommand, filterOf
// turns them into a filter, and runProduction does the work for both, sending text through Output
// to stdout or a file. It flushes the outbox before reading and commits the output last, after the
// log is closed and only if reading and writing succeeded.
struct ProductionCmdArgs {
    std::string since;
    std::string until;
    std::string station;
    std::string chip;
    std::string format = "text";
    std::string output;
    std::optional<std::string> db;
};

// How long a report waits for this station's outbox to reach the server first.
constexpr std::chrono::seconds kOutboxFlushLimit{10};

// The filter from the options; empty with a usage error reported when a time is not one.
std::optional<production::ProductionFilter> filterOf(const ProductionCmdArgs& a) {
    production::ProductionFilter f;
    const auto time = [](const std::string& text, const char* option, std::optional<int64_t>& out) {
        // An option left empty sets no bound and is not an error.
        if (text.empty()) {
            return true;
        }
        out = production::parseRecordTime(text);
        if (!out) {
            usageError(std::string(option) + ": not a time: " + text +
                       " (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM])");
            return false;
        }
        return true;
    };
    // The first bad time stops the check, so a single message is printed even when both are wrong.
    if (!time(a.since, "--since", f.sinceMs) || !time(a.until, "--until", f.untilMs)) {
        return std::nullopt;
    }
    f.station = a.station;
    f.chip = a.chip;
    return f;
}

// Writes `text` to -o FILE through the output writer, else to stdout.
class Output {
public:
    // An empty path selects stdout in the methods below, and file_ is then never opened.
    explicit Output(const std::string& path) : path_(path) {}
    bool open() {
        if (!path_.empty() && !file_.open(path_)) {
            std::fprintf(stderr, "%s\n", file_.error().c_str());
            return false;
        }
        return true;
    }
    bool write(std::string_view text) {
        if (path_.empty()) {
            return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        }
        return file_.write(text);
    }
    bool commit() {
        if (path_.empty()) {
            // The flush brings out write errors that stdout's buffer held back; a successful
            // fwrite alone does not show them.
            return std::fflush(stdout) == 0;
        }
        if (!file_.commit()) {
            std::fprintf(stderr, "%s\n", file_.error().c_str());
            return false;
        }
        return true;
    }

private:
    std::string path_;
    OutputFile file_;
};

int runProduction(const ProductionCmdArgs& a, bool exportRecords) {
    const auto format = production::reportFormatFromName(a.format);
    // An export is CSV only: export --format json names a known format but still ends as a usage
    // error.
    if (!format || (exportRecords && *format != production::ReportFormat::Csv)) {
        return usageError("--format: " + a.format + " is not one of " +
                          (exportRecords ? "csv" : "text, csv, json"));
    }
    const auto filter = filterOf(a);
    if (!filter) {
        return kExitUsage;
    }
    SettingsStore store(SettingsStore::DefaultPath());
    production::ProductionLog log(production::configFromSettings(store, a.db));
    // This station's records still in the outbox belong in the line's report.
    log.flush(kOutboxFlushLimit);
    Output out(a.output);
    if (!out.open()) {
        return kExitFailed;
    }
    std::string error;
    bool written = true;
    if (exportRecords) {
        // Written before any record, so an export that matches nothing still has its header.
        written = out.write(production::recordsCsvHeader());
        error = log.exportRecords(*filter, [&](const production::ProductionRecord& r) {
            // The callback returns nothing, so records may keep coming after a failed write;
            // written then stays false and they are skipped.
            written = written && out.write(production::recordCsv(r));
        });
    } else {
        const auto report = log.report(*filter);
        error = report.error;
        if (report.ok()) {
            written = out.write(production::reportText(report.value, *format));
        }
    }
    // Closed ahead of the error checks, so each way out below leaves a closed log. Its message is
    // printed but does not change the exit code.
    if (const std::string m = log.close(); !m.empty()) {
        std::fprintf(stderr, "%s\n", m.c_str());
    }
    // On a read error the output is left uncommitted; what already went to stdout stays there.
    if (!error.empty()) {
        std::fprintf(stderr, "Cannot read the production records: %s\n", error.c_str());
        return kExitFailed;
    }
    if (!written || !out.commit()) {
        std::fprintf(stderr, "Cannot write the output\n");
        return kExitFailed;
    }
    return kExitOk;
}

// --format is not added here because the two subcommands offer different choices.
void addOptions(CLI::App& cmd, ProductionCmdArgs& a) {
    cmd.add_option("--since", a.since, "From this time on (YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM])");
    cmd.add_option("--until", a.until, "Before this time");
    cmd.add_option("--station", a.station, "Only this station");
    cmd.add_option("--chip", a.chip, "Only this chip model");
    cmd.add_option("-o,--output", a.output, "Write to this file instead of stdout");
    cmd.add_option("--db", a.db,
                   "A PostgreSQL connection string or a SQLite file (default: ProductionDb, "
                   "ORVIX_DB, production.db beside the settings)");
}

void setupProduction(CLI::App* prod, int* exitCode) {
    prod->require_subcommand(1);

    auto report = std::make_shared<ProductionCmdArgs>();
    auto* r = prod->add_subcommand(
        "report", "Units, PASS/FAIL, first-pass yield, failures, tries; per hour, chip, station");
    addOptions(*r, *report);
    r->add_option("--format", report->format, "text, csv or json");
    r->callback([report, exitCode] { *exitCode = runProduction(*report, false); });

    auto exp = std::make_shared<ProductionCmdArgs>();
    // The struct's default, text, would be refused for an export.
    exp->format = "csv";
    auto* e = prod->add_subcommand("export", "Every record as CSV, oldest first");
    addOptions(*e, *exp);
    e->add_option("--format", exp->format, "csv");
    e->callback([exp, exitCode] { *exitCode = runProduction(*exp, true); });
}
RegisterCommand reg{"production", "Production records: report and export", setupProduction};

} // namespace
} // namespace orvix::cli
