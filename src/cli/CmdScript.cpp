// orvix-cli script run / script show: the I2C script interpreter over a connection, its writes
// sent by the poll loop, and the table of an .ifc file as it loads.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "core/tools/I2cScriptRunner.h"
#include "core/util/Format.h"

#include <chrono>
#include <csignal>
#include <cstdio>

namespace orvix::cli {
namespace {

std::atomic<bool> gInterrupted{false};

struct ScriptArgs {
    LinkArgs link;
    std::string file;
    double seconds = 0;
};

// Loads the file into a new window's table; false with the failure printed. What the file held
// but the table could not take goes to stderr.
bool loadTable(const std::string& file, ScriptTable& table) {
    table = I2cScript::freshTable();
    IfcLoadReport report;
    std::string error;
    if (!loadIfc(file, table, &report, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (const std::string dropped = report.summary(); !dropped.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), dropped.c_str());
    }
    return true;
}

// "step 002 WRITE C8 10 01": the row's number, its command and the cells the command uses.
std::string stepLine(const I2cScript& s, int row) {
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
        detail = c(kScriptData) + " live " + c(kScriptLoop) + " to " + c(kScriptJump);
    }
    return strFormat("step %03d %s%s%s", row + 1, cmd.c_str(), detail.empty() ? "" : " ",
                     detail.c_str());
}

int runScript(const ScriptArgs& a) {
    I2cScript script;
    ScriptTable table;
    if (!loadTable(a.file, table)) {
        return 1;
    }
    script.setTable(table);
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    std::signal(SIGINT, [](int) { gInterrupted = true; });
    std::signal(SIGTERM, [](int) { gInterrupted = true; });
    if (!session.connect()) {
        return 1;
    }
    AppCore& core = session.core();
    I2cScriptRunner runner(script, core.workers,
                           {[&core] { return core.poll.pendingCommand(); },
                            [&core](std::string c) { core.poll.QueuePendingCommand(std::move(c)); },
                            [&core] { return core.poll.lastDecoded().firstDataByte; }},
                           {{}, [&script](int row) {
                                std::printf("%s\n", stepLine(script, row).c_str());
                                std::fflush(stdout);
                            }});
    const auto start = std::chrono::steady_clock::now();
    runner.start();
    const char* why = nullptr;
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
    runner.close();
    // Disconnect powers the target off and closes the port.
    core.connection.ToggleConnection();
    if (why) {
        std::fprintf(stderr, "script stopped: %s\n", why);
        return 1;
    }
    return 0;
}

int showScript(const ScriptArgs& a) {
    ScriptTable table;
    if (!loadTable(a.file, table)) {
        return 1;
    }
    std::printf("%s\n", formatIfc(table).c_str());
    return 0;
}

RegisterCommand reg{[](CLI::App& app, int* exitCode) {
    auto* script = app.add_subcommand("script", "Run or show an I2C script (.ifc)");
    script->require_subcommand(1);

    auto runArgs = std::make_shared<ScriptArgs>();
    auto* run = script->add_subcommand("run", "Connect and run the script until END");
    runArgs->link.addTo(*run);
    run->add_option("FILE", runArgs->file, "Script file (.ifc)")->required();
    run->add_option("--seconds", runArgs->seconds, "Stop after S seconds");
    run->callback([runArgs, exitCode] { *exitCode = runScript(*runArgs); });

    auto showArgs = std::make_shared<ScriptArgs>();
    auto* show = script->add_subcommand("show", "Print the table as it loads");
    show->add_option("FILE", showArgs->file, "Script file (.ifc)")->required();
    show->callback([showArgs, exitCode] { *exitCode = showScript(*showArgs); });
}};

} // namespace
} // namespace orvix::cli
