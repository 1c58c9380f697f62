// orvix-cli flash write / ringcal / ringread: the HEX write tool's flows for scripts and
// production lines. Progress goes to stderr; the final status and PASS or FAIL to stdout. The
// exit code is 0 only on PASS.
#include "cli/CliCommand.h"
#include "cli/FlashToolSupport.h"
#include "cli/LinkSession.h"
#include "core/flash/HexWriteTool.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace orvix::cli {
namespace {

// Runs one of three flash jobs and turns its result into text or JSON and an exit code. Each
// subcommand parses into its own FlashArgs, and its callback hands them to runFlash, which opens
// the link, begins production recording, builds the write tool on the session's port and calls the
// job. The tool reports through CliFlashView, whose stored labels are read back for the final
// output. Ctrl+C sets this flag, and a watcher thread turns it into a stop request, because a
// signal handler may do little more than set an atomic.
std::atomic<bool> gInterrupted{false};

struct FlashArgs {
    LinkArgs link;
    std::string file;
    bool verify = false;
    bool compile = false;
    bool yes = false;
    bool no = false;
    bool json = false;
    ProductionArgs production;
};

// Status lines to stderr as they change, progress in steps of a tenth.
class CliFlashView : public HexWriteView {
public:
    // Quiet mutes the status and progress lines but not the storing, so the JSON object can still
    // carry the last status and labels.
    explicit CliFlashView(bool quiet) : quiet_(quiet) {}

    void status(const std::string& t) override {
        std::lock_guard lock(mutex_);
        // A repeat of the current text is dropped; a text that comes back after a different one is
        // printed again.
        if (t == status_) {
            return;
        }
        status_ = t;
        if (!quiet_) {
            std::fprintf(stderr, "%s\n", t.c_str());
        }
    }
    void progress(int p) override {
        std::lock_guard lock(mutex_);
        // p counts thousandths: 457 falls in tenth 4 and prints 45%, 499 then prints nothing, and
        // 500 starts tenth 5 and prints 50%.
        const int tenth = p / 100;
        if (tenth != tenth_) {
            tenth_ = tenth;
            if (!quiet_) {
                std::fprintf(stderr, "[%3d%%]\n", p / 10);
            }
        }
    }
    void checksumLabel(const std::string& t) override { set(checksum_, t); }
    void ringConLabel(const std::string& t) override { set(ringCon_, t); }
    void resultLabel(const std::string& t) override { set(result_, t); }
    // Goes to stderr even when quiet, so a JSON reader of stdout does not meet it.
    void compileOutput(const std::string& t) override {
        std::lock_guard lock(mutex_);
        std::fputs(t.c_str(), stderr);
    }

    std::string lastStatus() const { return get(status_); }
    std::string checksum() const { return get(checksum_); }
    std::string ringCon() const { return get(ringCon_); }
    std::string result() const { return get(result_); }

private:
    void set(std::string& field, const std::string& t) {
        std::lock_guard lock(mutex_);
        field = t;
    }
    // Returns a copy made under the lock, so the caller holds no reference into a string that a
    // later label call replaces.
    std::string get(const std::string& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    bool quiet_;
    mutable std::mutex mutex_;
    std::string status_, checksum_, ringCon_, result_;
    // Matches no tenth of a progress value from 0 up, so the first call prints even at 0.
    int tenth_ = -1;
};

int runFlash(const FlashArgs& a, HexWriteJob job) {
    // addCommon already makes the parser refuse this pair; the test here comes before the link is
    // opened.
    if (a.yes && a.no) {
        std::fprintf(stderr, "--yes and --no exclude each other\n");
        return 1;
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    CliSink& sink = session.sink();
    sink.answer = a.yes ? CliSink::Answer::Yes : a.no ? CliSink::Answer::No : CliSink::Answer::None;

    ProductionRun production;
    // A nonzero return ends the run with that value as exit code, before the tool is built.
    if (const int e = production.begin(core.store, a.production, core.settings)) {
        return e;
    }
    CliFlashView view(a.json);
    LinkIspPort port = session.ispPort();
    // The tool gets a function instead of a number, so each call reads the chip index as it is set
    // at that moment.
    HexWriteTool tool(core.link, port, sink, view,
                      [&core] { return core.settings.chipModelIndex.load(); });
    tool.setHooks({{}, {}, production.sink()});
    // The stored Verify box applies; the file, --verify and --compile are for this run only. The
    // window's Compile boxes do not: a command line runs the project's scripts (which delete
    // and rebuild the HEX) only when it says so, and then waits for the build to end. There is
    // no main window to reconnect after the write.
    HexWriteSetting setting = HexWriteSetting::load(core.store);
    setting.path = a.file;
    // The flag can turn verifying on but not off: with the box stored as set, the run verifies
    // without --verify too.
    setting.verify = setting.verify || a.verify;
    setting.compileEnable = a.compile;
    setting.compilePause = a.compile;
    setting.autoRun = false;
    tool.setSetting(setting);

    std::stop_source stop;
    // Cleared before the handlers go in; the other way round, a signal arriving in between would
    // be wiped out.
    gInterrupted = false;
    std::signal(SIGINT, [](int) { gInterrupted = true; });
    std::signal(SIGTERM, [](int) { gInterrupted = true; });
    // Requesting a stop is not something a signal handler may do, so this thread looks at the flag
    // every 50 ms and does it from ordinary code.
    std::jthread watcher([&stop](std::stop_token st) {
        while (!st.stop_requested()) {
            if (gInterrupted) {
                stop.request_stop(); // the run ends at its next block, as Stop does
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // Stays NotRun when prepareRingCal refuses, which ends as FAIL with exit code 1 like any
    // result other than Pass.
    HexWriteResult result = HexWriteResult::NotRun;
    const char* name = "flash write";
    switch (job) {
    case HexWriteJob::Write:
        result = tool.runWrite(stop.get_token());
        break;
    case HexWriteJob::RingCal:
        name = "flash ringcal";
        if (tool.prepareRingCal()) {
            result = tool.runRingCal(stop.get_token());
        }
        break;
    case HexWriteJob::RingRead:
        name = "flash ringread";
        result = tool.runRingRead(stop.get_token());
        break;
    }
    // Ends the watcher's loop first; without this request the join would wait until someone
    // pressed Ctrl+C.
    watcher.request_stop();
    watcher.join();
    production.end();

    const bool pass = result == HexWriteResult::Pass;
    const char* verdict = pass ? "PASS" : "FAIL";
    if (a.json) {
        std::string messages;
        for (const auto& m : sink.messages()) {
            // The comma goes before each message but the first, so messages a and b become "a","b"
            // and no messages give an empty list.
            messages += (messages.empty() ? "" : ",") + jsonQuoted(m);
        }
        std::printf("{\"command\":%s,\"chip\":%s,\"result\":%s,\"status\":%s,\"label\":%s,"
                    "\"checksum\":%s,\"ringcon\":%s,\"messages\":[%s]}\n",
                    jsonQuoted(name).c_str(), jsonQuoted(std::string(tool.chip().name)).c_str(),
                    jsonQuoted(verdict).c_str(), jsonQuoted(view.lastStatus()).c_str(),
                    jsonQuoted(view.result()).c_str(), jsonQuoted(view.checksum()).c_str(),
                    jsonQuoted(view.ringCon()).c_str(), messages.c_str());
    } else {
        if (!view.lastStatus().empty()) {
            std::printf("%s\n", view.lastStatus().c_str());
        }
        // Text output shows the ring label for ringread alone; the JSON object has it for all
        // three jobs.
        if (job == HexWriteJob::RingRead && !view.ringCon().empty()) {
            std::printf("%s\n", view.ringCon().c_str());
        }
        std::printf("%s\n", verdict);
    }
    std::fflush(stdout);
    return pass ? 0 : 1;
}

void addCommon(CLI::App& cmd, FlashArgs& a) {
    a.link.addTo(cmd);
    auto* yes = cmd.add_flag("--yes", a.yes, "Answer YES when asked (RingCal Fail, Continue?)");
    auto* no = cmd.add_flag("--no", a.no, "Answer NO when asked (the default)");
    yes->excludes(no);
    cmd.add_flag("--json", a.json, "Print the result as one JSON object");
    a.production.addTo(cmd);
}

// The options write into the FlashArgs fields after this function has returned. The callbacks hold
// the shared pointers by value, which keeps those fields alive until parsing and the run are over.
RegisterCommand reg{[](CLI::App& app, int* exitCode) {
    auto* flash = app.add_subcommand("flash", "Program the chip's flash (HEX write tool)");
    flash->require_subcommand(1);

    auto write = std::make_shared<FlashArgs>();
    auto* w = flash->add_subcommand("write", "Erase, program and optionally verify a HEX/DM file");
    addCommon(*w, *write);
    w->add_option("FILE", write->file, "Intel HEX file, or a .DM word file for ZQ9xx chips")
        ->required();
    w->add_flag("--verify", write->verify, "Read the flash back and compare");
    w->add_flag("--compile", write->compile,
                "Rebuild FILE first with comp.sh and link.sh in its folder");
    w->callback([write, exitCode] { *exitCode = runFlash(*write, HexWriteJob::Write); });

    auto cal = std::make_shared<FlashArgs>();
    auto* c = flash->add_subcommand("ringcal", "Program the calibration firmware and calibrate");
    addCommon(*c, *cal);
    c->callback([cal, exitCode] { *exitCode = runFlash(*cal, HexWriteJob::RingCal); });

    auto read = std::make_shared<FlashArgs>();
    auto* r = flash->add_subcommand("ringread", "Read and judge the calibration bytes");
    addCommon(*r, *read);
    r->callback([read, exitCode] { *exitCode = runFlash(*read, HexWriteJob::RingRead); });
}};

} // namespace
} // namespace orvix::cli
