// orvix-cli isp read / info / write-row / write-info: the ISP dialog's reads and writes for
// scripts and production lines. Rows go to stdout as the dialog's list shows them (tab-separated
// length, address, type, data, checksum), progress to stderr; exit code 0 only on success (a
// write only once it has read back what it wrote), 2 for arguments that cannot be carried out.
#include "cli/CliCommand.h"
#include "cli/FlashToolSupport.h"
#include "cli/LinkSession.h"
#include "core/flash/HexText.h"
#include "core/flash/HexWriteTool.h"
#include "core/flash/IspFunctionFlow.h"
#include "core/util/OutputFile.h"

#include <algorithm>
#include <optional>

namespace orvix::cli {
namespace {

// Carries out one information or flash job of the ISP dialog and prints the rows it leaves behind.
// Each subcommand parses into its own IspArgs and calls runIsp with the matching IspCommand.
// runIsp checks the arguments before it opens the link, then builds the flow from the session's
// port, sink and view, runs one job and collects rows and status. The flow's return value is only
// the start of the verdict: a stop, the CON judgement or a failed save can still turn it into
// FAIL.
struct IspArgs {
    LinkArgs link;
    std::string from;
    std::string to;
    std::string output;
    bool con = false;
    ProductionArgs production;
    bool yes = false;
    bool json = false;
    std::string address;
    std::string data;
    std::string slot0;
    std::string slot1;
};

// Sends the flow's reports to stderr. finished does nothing because runIsp calls the flow directly
// and takes success from its return value.
class CliIspView : public StderrView<IspFunctionView> {
public:
    using StderrView::StderrView;
    void finished(IspJob, bool) override {}
    void rangeEndShown(uint32_t end) override {
        if (!quiet_) {
            std::fprintf(stderr, "end %04X\n", end);
        }
    }
};

// The end status of the last run: what the status line shows last.
class StatusKeeper : public CliIspView {
public:
    using CliIspView::CliIspView;
    // The base class handles the text before m_ is taken, so the lock covers just the copy. The
    // text is kept in quiet mode too, as the JSON output needs it.
    void status(const std::string& t) override {
        CliIspView::status(t);
        std::lock_guard lock(m_);
        last_ = t;
    }
    std::string last() const {
        std::lock_guard lock(m_);
        return last_;
    }

private:
    // Mutable so that last(), which is const, can lock it.
    mutable std::mutex m_;
    std::string last_;
};

enum class IspCommand { Read, Info, WriteRow, WriteInfo };

void printRows(const std::vector<HexRecordRow>& rows) {
    for (const auto& r : rows) {
        std::printf("%s\t%s\t%s\t%s\t%s\n", r.length.c_str(), r.addr.c_str(), r.type.c_str(),
                    r.data.c_str(), r.checsum.c_str());
    }
}

std::string rowsJson(const std::vector<HexRecordRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        // The separator goes before each row but the first, and no rows give [].
        out += (out.empty() ? "" : ",") +
               strFormat("{\"length\":%s,\"addr\":%s,\"type\":%s,\"data\":%s,\"checsum\":%s}",
                         jsonQuoted(r.length).c_str(), jsonQuoted(r.addr).c_str(),
                         jsonQuoted(r.type).c_str(), jsonQuoted(r.data).c_str(),
                         jsonQuoted(r.checsum).c_str());
    }
    return "[" + out + "]";
}

// A row address as the command line takes it: one to four hexadecimal digits.
bool rowAddress(const std::string& text, uint32_t& address) {
    // The empty test is needed because all_of is true for an empty string. "1F" is accepted,
    // "10000" is refused for its length, and address is left untouched on refusal.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return hextext::digit(c) >= 0; })) {
        return false;
    }
    address = hexFieldValue(text);
    return true;
}

// What the arguments of a write say wrong, before anything touches the link; empty when fine.
std::string writeArgsError(const IspArgs& a, IspCommand what) {
    // Reports the first fault found. Read and Info have nothing to check here and get the empty
    // string.
    if (what == IspCommand::WriteRow) {
        uint32_t address = 0;
        if (!rowAddress(a.address, address)) {
            return "ADDR \"" + a.address + "\" is not a hexadecimal address of 0000-FFFF";
        }
        return dataTextError(a.data);
    }
    if (what == IspCommand::WriteInfo) {
        if (const std::string e = dataTextError(a.slot0); !e.empty()) {
            return "SLOT0: " + e;
        }
        if (const std::string e = dataTextError(a.slot1); !e.empty()) {
            return "SLOT1: " + e;
        }
        // Comes after both slots have been checked, so wrong data is reported before the missing
        // confirmation.
        if (!a.yes) {
            return "write-info erases the information area first: confirm with --yes";
        }
    }
    return {};
}

int runIsp(const IspArgs& a, IspCommand what) {
    if (const std::string e = writeArgsError(a, what); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }
    const ProductionArgs& p = a.production;
    // Just the info command adds the production options, so this catches info without --con, where
    // no production run would be begun to record anything.
    if (!a.con && (p.serial || p.db || p.again)) {
        return usageError(
            "--serial, --again and --db record the CON judgement: use them with --con");
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    CliSink& sink = session.sink();
    StatusKeeper view(a.json);
    LinkIspPort port = session.ispPort();
    WorkerTable workers;
    IspFunctionFlow flow(core.link, port, sink, view, workers,
                         [&core] { return core.settings.chipModelIndex.load(); });
    ProductionRun production;
    if (what == IspCommand::Info && a.con) {
        // Recording begins before the read, and a nonzero return becomes the exit code without the
        // chip being read.
        if (const int e = production.begin(core.store, a.production, core.settings)) {
            return e;
        }
        flow.setRecordSink(production.sink());
    }

    // Starts from the stored range and replaces each end on its own: --from alone keeps the stored
    // end.
    IspRange range = parseIspSetting(core.store.GetSetting(kIspSettingKey, kIspSettingDefault));
    if (!a.from.empty()) {
        range.start = hexFieldValue(a.from);
    }
    if (!a.to.empty()) {
        range.end = hexFieldValue(a.to);
    }

    std::stop_source stop;
    // Declared after stop, so it is destroyed first and its callback cannot outlive the source it
    // refers to.
    InterruptAsStop interrupt([&stop] { stop.request_stop(); });
    bool good = false;
    const char* name = "isp read";
    switch (what) {
    case IspCommand::Read:
        good = flow.runRead(stop.get_token(), range);
        break;
    case IspCommand::Info:
        name = a.con ? "isp info --con" : "isp info";
        good = a.con ? flow.runConRead(stop.get_token()) : flow.runAllRead(stop.get_token());
        break;
    case IspCommand::WriteRow: {
        name = "isp write-row";
        uint32_t address = 0;
        // The return value can be ignored because writeArgsError has already accepted this same
        // text.
        rowAddress(a.address, address);
        // The address is padded to four digits, so 1F is passed on as 001F. The range given to
        // runFlashWrite spans 16 bytes: 0100 goes with 0100 to 0110.
        const auto w = writeRequestFor("00", "10", strFormat("%04X", address), a.data, {});
        // Too much data is reported but does not cancel the write, which goes on with the request
        // as it was built.
        if (w.truncated) {
            sink.messageBar(kMsgDataTooLong);
        }
        good = flow.runFlashWrite(stop.get_token(), w, {address, address + 16});
        break;
    }
    case IspCommand::WriteInfo: {
        name = "isp write-info";
        // Both slots travel in one request: SLOT0 as its data and SLOT1 in the second of two rows,
        // the first being left empty.
        const auto w =
            writeRequestFor("IN", "08", "FF00", a.slot0, {{}, {"", "", "IN", a.slot1, ""}});
        if (w.truncated) {
            sink.messageBar(kMsgDataTooLong);
        }
        good = flow.runInfoWrite(stop.get_token(), w);
        break;
    }
    }
    // A run that was asked to stop counts as failed even if the flow returned true.
    good = good && !stop.stop_requested();
    // Reached by all four commands, including those for which begin was not called.
    production.end();
    const auto rows = flow.rows();
    if (what == IspCommand::Info && a.con) {
        // Production judges the three configuration pairs, not just the reads.
        int passes = 0;
        for (const auto& r : rows) {
            // A row counts when it is a PRINT row marked PASS. Two passes out of three still give
            // FAIL, even if all reads worked.
            passes += r.type == "PRINT" && r.checsum == "PASS" ? 1 : 0;
        }
        good = good && passes == 3;
    }
    // The rows are saved whether or not the read succeeded, so after a failed run the file may
    // hold part of the range. A save that fails turns a good read into exit code 1.
    if (!a.output.empty()) {
        std::string error;
        if (!writeFileContent(a.output, RowsHexText(rows), &error)) {
            std::fprintf(stderr, "%s: %s\n", kMsgFileOpenError, error.c_str());
            good = false;
        }
    }
    if (a.json) {
        std::printf("{\"command\":%s,\"chip\":%s,\"result\":%s,\"status\":%s,\"rows\":%s,"
                    "\"messages\":%s}\n",
                    jsonQuoted(name).c_str(), jsonQuoted(std::string(flow.chip().name)).c_str(),
                    jsonQuoted(good ? "PASS" : "FAIL").c_str(), jsonQuoted(view.last()).c_str(),
                    rowsJson(rows).c_str(), jsonList(sink.messages()).c_str());
    } else {
        printRows(rows);
        std::printf("%s\n", view.last().c_str());
    }
    std::fflush(stdout);
    return good ? 0 : 1;
}

// Every subcommand has its own IspArgs, held by its callback, so the options have fields to write
// to after this function returns and an option of one command cannot reach another.
RegisterCommand reg{[](CLI::App& app, int* exitCode) {
    auto* isp = app.add_subcommand("isp", "Read and write the chip's flash and information area");
    isp->require_subcommand(1);

    auto read = std::make_shared<IspArgs>();
    auto* r = isp->add_subcommand("read", "Read a flash range as HEX record rows");
    read->link.addTo(*r);
    r->add_option("--from", read->from, "First address, hexadecimal (ISPSetting when unset)");
    r->add_option("--to", read->to, "End address, hexadecimal (ISPSetting when unset)");
    r->add_option("-o,--output", read->output, "Save the rows as a HEX file");
    r->add_flag("--json", read->json, "Print the result as one JSON object");
    r->callback([read, exitCode] { *exitCode = runIsp(*read, IspCommand::Read); });

    auto info = std::make_shared<IspArgs>();
    auto* i = isp->add_subcommand("info", "Read the information area (All Read or CON Read)");
    info->link.addTo(*i);
    i->add_flag("--con", info->con, "Read the configuration bytes and judge them");
    i->add_flag("--json", info->json, "Print the result as one JSON object");
    info->production.addTo(*i);
    i->callback([info, exitCode] { *exitCode = runIsp(*info, IspCommand::Info); });

    auto row = std::make_shared<IspArgs>();
    auto* w = isp->add_subcommand("write-row", "Write one flash row of at most 16 bytes");
    row->link.addTo(*w);
    w->add_option("ADDR", row->address, "Row address, hexadecimal")->required();
    w->add_option("DATA", row->data, "Hexadecimal byte pairs, blanks allowed")->required();
    w->add_flag("--json", row->json, "Print the result as one JSON object");
    w->callback([row, exitCode] { *exitCode = runIsp(*row, IspCommand::WriteRow); });

    auto inf = std::make_shared<IspArgs>();
    auto* wi = isp->add_subcommand(
        "write-info", "Erase the information area and write its first and last 8 bytes");
    inf->link.addTo(*wi);
    wi->add_option("SLOT0", inf->slot0, "The first 8 bytes, hexadecimal")->required();
    wi->add_option("SLOT1", inf->slot1, "The last 8 bytes, hexadecimal")->required();
    // Not marked as required, so leaving it out is answered by writeArgsError with its explanation
    // and exit code 2.
    wi->add_flag("--yes", inf->yes, "Confirm the erase");
    wi->add_flag("--json", inf->json, "Print the result as one JSON object");
    wi->callback([inf, exitCode] { *exitCode = runIsp(*inf, IspCommand::WriteInfo); });
}};

} // namespace
} // namespace orvix::cli
