// orvix-cli script run / script show: the I2C script interpreter over a connection, its writes
// sent by the poll loop, and the table of an .ifc file as it loads.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "core/tools/I2cScriptRunner.h"
#include "core/util/Format.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace orvix::cli {
namespace {

// The signal handlers do no more than set this flag; the wait loop in runScript reads it and does
// the actual stopping. Nothing sets it back, so it serves one run per process.
std::atomic<bool> gInterrupted{false};

// Longer than a poll cycle at the slowest rate plus the write's own reply wait.
constexpr std::chrono::milliseconds kLastWriteWait{3000};

// Filled by both subcommands, but show offers only FILE, so its link and seconds keep their
// defaults.
struct ScriptArgs {
    LinkArgs link;
    std::string file;
    // Zero means no time limit.
    double seconds = 0;
};

// What `script --help` says about the file, so a script can be written without the window.
constexpr const char* kIfcHelp = R"(The .ifc file (plain text, one line per step, up to 100 steps):
  :: I2C Funtion Configuration
  1 /FORs / / / /3 / / /O /
  2 /WRITE /C8 /10 /01 / / / / /
  3 /DELAY / / / / /100 / / /
  4 /FORe / / / / / / / /
  5 /END / / / / / / / /
  :: END
Lines beginning with ':' are skipped; every other line fills the next step. Each line holds
nine cells, each followed by " /": Index, Cmd, SLA, MRA, Data, Loop, Delay(ms), Jump, Step.
Cmd is one of:
  WRITE  write Data to register MRA of slave SLA (hexadecimal, 16 bits each); the poll loop
         sends it between its reads
  DELAY  wait Delay(ms) milliseconds (decimal)
  FORs   start a loop of Loop passes (decimal; 0, 1 or empty run once) ... FORe ends it
  JUMP   go on with step Jump (1..100); any other Jump goes on with the next step
  IF     when the first byte of the live data equals Data (hexadecimal), jump as JUMP does;
         the live byte is written into Loop
  END    stop the run
  empty  nothing (any other word is passed over too)
Step "O" marks the step a run starts at (step 1 when none), "X" a step that has run; a run that
ends at END leaves its "O" there. After step 100 the run goes on with step 1. Numbers that do
not parse read as 0. `script show` and `script run` list, by step number, the rows a run will
pass over or read otherwise than written.
)";

// Loads the file into a new window's table; the exit code of the failure (0 when loaded). What
// the file held but the table could not take, and what a run will pass over, go to stderr.
int loadTable(const std::string& file, ScriptTable& table) {
    if (const int e = checkInputFile(file)) {
        return e;
    }
    // Whatever the caller's table held is replaced, so rows the file does not reach keep the
    // contents of a new table.
    table = I2cScript::freshTable();
    IfcLoadReport report;
    std::string error;
    // Cleared so that a value left by an earlier call is not added to the message when the load
    // fails for a reason that sets no errno.
    errno = 0;
    if (!loadIfc(file, table, &report, &error)) {
        // Saved before the message is put together, since building strings may change errno.
        const int why = errno;
        return usageError(error + (why ? std::string(": ") + std::strerror(why) : std::string()));
    }
    if (const std::string dropped = report.summary(); !dropped.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), dropped.c_str());
    }
    // Warnings do not alter the exit code: a script with doubtful rows still loads and runs.
    for (const ScriptWarning& w : scriptWarnings(table)) {
        std::fprintf(stderr, "%s: row %d: %s\n", file.c_str(), w.row, w.text.c_str());
    }
    return kExitOk;
}

// "step 002 WRITE C8 10 01": the row's number, its command and the cells the command uses.
std::string stepLine(const I2cScript& s, int row) {
    // The command is compared exactly, case included. Any other word is printed without cell
    // details.
    const std::string cmd = s.cell(row, kScriptCmd);
    const auto c = [&](int col) { return s.cell(row, col); };
    std::string detail;
    if (cmd == "WRITE") {
        detail = c(kScriptSla) + " " + c(kScriptMra) + " " + c(kScriptData);
    } else if (cmd == "DELAY") {
        detail = c(kScriptDelay) + " ms";
    } else if (cmd == "FORs" || cmd == "FORe") {
        detail = "loop " + c(kScriptLoop);
    } else if (cmd == "JUMP") {
        detail = "to " + c(kScriptJump);
    } else if (cmd == "IF") {
        // The Loop cell shows the live byte here, because an IF step stores the byte it compared
        // there.
        detail = c(kScriptData) + " live " + c(kScriptLoop) + " to " + c(kScriptJump);
    }
    // Rows count from 0 and steps from 1, so row 1 prints as "step 002".
    return strFormat("step %03d %s%s%s", row + 1, cmd.c_str(), detail.empty() ? "" : " ",
                     detail.c_str());
}

// The file is loaded before the session opens, so a bad file never touches the port. Success takes
// two things: the runner going idle by itself, and a reply to each register write it queued.
int runScript(const ScriptArgs& a) {
    I2cScript script;
    ScriptTable table;
    if (const int code = loadTable(a.file, table); code != kExitOk) {
        return code;
    }
    script.setTable(table);
    LinkSession session;
    if (!session.open(a.link)) {
        return kExitFailed;
    }
    // Installed before connecting, so that Ctrl-C while the link comes up does not end the process
    // on the spot; the flag is looked at once the script is running.
    std::signal(SIGINT, [](int) { gInterrupted = true; });
    std::signal(SIGTERM, [](int) { gInterrupted = true; });
    if (!session.connect()) {
        return kExitFailed;
    }
    AppCore& core = session.core();
    // Writes go out through the poll loop; counting them lets the end tell whether every one
    // was answered.
    std::atomic<uint64_t> writesQueued{0};
    // The poll loop's counters are running totals, so the values from before the run are kept and
    // only the differences are used at the end.
    const uint64_t finishedBefore = core.poll.pendingFinished();
    const uint64_t unansweredBefore = core.poll.pendingUnanswered();
    // The runner reaches the link only through these callbacks: the command still pending,
    // queueing a new one, and the first live data byte. They hold references to script, core and
    // writesQueued, which are declared earlier and so outlive the runner.
    I2cScriptRunner runner(script, core.workers,
                           {[&core] { return core.poll.pendingCommand(); },
                            [&core, &writesQueued](std::string c) {
                                // Empty text is passed on too but not counted, as the final tally
                                // is about register writes.
                                if (!c.empty()) {
                                    // Counted before it is queued, so the poll loop cannot finish
                                    // a write that the count does not include yet.
                                    ++writesQueued;
                                }
                                core.poll.QueuePendingCommand(std::move(c));
                            },
                            [&core] { return core.poll.lastDecoded().firstDataByte; }},
                           {{}, [&script](int row) {
                                std::printf("%s\n", stepLine(script, row).c_str());
                                // Flushed per step so that progress shows at once when stdout is a
                                // pipe or a file.
                                std::fflush(stdout);
                            }});
    const auto start = std::chrono::steady_clock::now();
    runner.start();
    const char* why = nullptr;
    // Wakes at least every 50 ms to look for a reason to stop. A runner that has gone idle ends
    // the loop with why still null, which the code below takes as END reached.
    while (!runner.waitIdle(std::chrono::milliseconds(50))) {
        if (gInterrupted) {
            why = "interrupted";
        } else if (a.seconds > 0 && std::chrono::steady_clock::now() - start >=
                                        std::chrono::duration<double>(a.seconds)) {
            why = "time limit reached";
        } else if (!core.link.portUsable()) {
            why = "link lost";
        }
        if (why) {
            break;
        }
    }
    // Closed on both paths, finished or stopped, before the counts are taken and the connection is
    // dropped.
    runner.close();
    if (!why) {
        // The last write may still be on the wire when END is reached.
        const auto deadline = std::chrono::steady_clock::now() + kLastWriteWait;
        // With 5 writes queued and 4 finished this sleeps in 10 ms steps until the fifth is done,
        // the port is lost or kLastWriteWait has passed.
        while (core.poll.pendingFinished() - finishedBefore < writesQueued.load() &&
               core.link.portUsable() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A port lost during this wait makes the run a failure even though the script itself got
        // to its end.
        if (!core.link.portUsable()) {
            why = "link lost";
        }
    }
    const uint64_t finished = core.poll.pendingFinished() - finishedBefore;
    const uint64_t unanswered = core.poll.pendingUnanswered() - unansweredBefore;
    // Disconnect powers the target off and closes the port.
    core.connection.ToggleConnection();
    if (why) {
        std::fprintf(stderr, "script stopped: %s\n", why);
        return kExitFailed;
    }
    const uint64_t writes = writesQueued.load();
    // Writes that finished without a reply, plus those not finished by the deadline: 10 queued, 9
    // finished and 2 of them unanswered gives 2 + 1 = 3. The comparison keeps the unsigned
    // subtraction from wrapping when finished is the larger.
    const uint64_t notAnswered = unanswered + (writes > finished ? writes - finished : 0);
    if (notAnswered > 0) {
        std::fprintf(
            stderr, "script reached END, but %llu of its %llu register writes got no reply\n",
            static_cast<unsigned long long>(notAnswered), static_cast<unsigned long long>(writes));
        return kExitFailed;
    }
    return kExitOk;
}

// Needs no connection. The table alone goes to stdout, while load notes and warnings go to stderr,
// so the output can be redirected to a file.
int showScript(const ScriptArgs& a) {
    ScriptTable table;
    if (const int code = loadTable(a.file, table); code != kExitOk) {
        return code;
    }
    std::printf("%s\n", formatIfc(table).c_str());
    return kExitOk;
}

void setupScript(CLI::App* script, int* exitCode) {
    // A bare "script" is refused; exactly one of run and show must follow.
    script->require_subcommand(1);
    script->footer(kIfcHelp);

    // The options write into these fields during parsing, after this function has returned. The
    // callback's copy of the shared pointer keeps them alive until then.
    auto runArgs = std::make_shared<ScriptArgs>();
    auto* run = script->add_subcommand(
        "run", "Connect and run the script until END. Exit 1 when it did not reach END (time "
               "limit, interrupt, link lost) or a register write got no reply");
    run->footer(kIfcHelp);
    runArgs->link.addTo(*run);
    run->add_option("FILE", runArgs->file, "Script file (.ifc)")->required();
    run->add_option("--seconds", runArgs->seconds, "Stop after S seconds (exit 1)")
        ->check(CLI::NonNegativeNumber);
    run->callback([runArgs, exitCode] { *exitCode = runScript(*runArgs); });

    auto showArgs = std::make_shared<ScriptArgs>();
    auto* show = script->add_subcommand("show", "Print the table as it loads");
    show->footer(kIfcHelp);
    show->add_option("FILE", showArgs->file, "Script file (.ifc)")->required();
    show->callback([showArgs, exitCode] { *exitCode = showScript(*showArgs); });
}
RegisterCommand reg{"script", "Run or show an I2C script (.ifc)", setupScript};

} // namespace
} // namespace orvix::cli
