// orvix-cli config: the touch configuration generator without its window. Every subcommand
// starts from the items' defaults, takes a .con file and NAME=VALUE changes on top, and applies
// them as "<<" does; a value the generator refuses ends the run with exit code 2.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "core/gen/ConfigGenerator.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"
#include "core/util/OutputFile.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvix::cli {
namespace {

using gen::ConfigGenerator;

// Exit code for input the generator does not accept; failures of files, access or the link give 1.
constexpr int kRefused = 2;
// How long a register write may wait for the poll loop before the run gives up.
constexpr std::chrono::seconds kPendingLimit{10};

// Set by the signal handler and polled by runStoppable. Nothing clears it, so once set, a later
// runStoppable in the same process would stop its work at once.
std::atomic<bool> gInterrupted{false};

// One struct serves every subcommand, each with its own instance. A subcommand offers only the
// options it uses, and the other fields keep their defaults.
struct ConfigArgs {
    LinkArgs link;
    std::string con;
    std::vector<std::string> sets;
    std::string in;
    std::string out;
    std::string dir;
    bool json = false;
    bool passwordStdin = false;

    void addItems(CLI::App& cmd) {
        cmd.add_option("--con", con, "Start from this .con file")->check(CLI::ExistingFile);
        cmd.add_option("--set", sets, "Change one cell: NAME=VALUE (repeatable)");
    }
};

// The generator with the .con file and the changes applied to its cells and to `rows`; nullopt
// (with the message printed and `code` set) when a cell is refused.
std::optional<ConfigGenerator> prepare(const ConfigArgs& a, std::vector<HexRecordRow> rows,
                                       int& code) {
    // The order decides who wins: defaults first, then the .con file, then each --set from left to
    // right, so the last change to a cell stands.
    ConfigGenerator g;
    if (!a.con.empty()) {
        gen::ConLoadReport report;
        std::string error;
        if (!g.loadCon(a.con, &report, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            code = kRefused;
            return std::nullopt;
        }
        // Unknown lines are only reported and do not end the run, unlike a file that cannot be
        // loaded.
        if (report.unknown > 0) {
            std::fprintf(stderr, "%s: %d unknown line%s skipped\n", a.con.c_str(), report.unknown,
                         report.unknown == 1 ? "" : "s");
        }
    }
    for (const std::string& s : a.sets) {
        // Splits at the first '=', so a value may contain more of them: "A=B=C" sets A to "B=C".
        // Text without '=' and a name the generator does not know end in the same message.
        const std::size_t eq = s.find('=');
        if (eq == std::string::npos || !g.setByName(s.substr(0, eq), s.substr(eq + 1))) {
            std::fprintf(stderr, "--set %s: expected NAME=VALUE with an item's name\n", s.c_str());
            code = kRefused;
            return std::nullopt;
        }
    }
    // The rows must be in place before apply, which carries the cells into them. Applying first
    // would leave the caller's image without the new configuration.
    g.setRows(std::move(rows));
    const gen::ApplyResult r = g.apply();
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        code = kRefused;
        return std::nullopt;
    }
    return g;
}

// The configuration area alone: enough for the records and the target write.
std::optional<ConfigGenerator> prepare(const ConfigArgs& a, int& code) {
    return prepare(a, gen::blankConfigRows(), code);
}

// Writes the item's bytes as spaced hex in the order appendItemBytes gives them. The space goes
// before each byte but the first: bytes 0x12 and 0x34 give "12 34".
std::string itemBytes(int item, uint32_t value) {
    std::vector<uint8_t> bytes;
    gen::appendItemBytes(item, value, bytes);
    std::string s;
    for (uint8_t b : bytes) {
        s += strFormat(s.empty() ? "%02X" : " %02X", b);
    }
    return s;
}

// Prints the applied configuration without touching the target: for each item its cell text, flash
// and RAM places and bytes, then the four records that hold them.
int show(const ConfigArgs& a) {
    int code = 0;
    const auto g = prepare(a, code);
    if (!g) {
        return code;
    }
    // Index of the first configuration record; the other three are taken from the rows right after
    // it. Both output forms below use it.
    const auto first = gen::configRowIndex(g->rows()).value_or(0);
    if (a.json) {
        std::string out = "{\"items\":[";
        for (int i = 0; i < gen::kConfigItemCount; ++i) {
            const auto& item = gen::kConfigItems[static_cast<std::size_t>(i)];
            const uint32_t v = g->values()[static_cast<std::size_t>(i)];
            // The separator comes before each element but the first, because i is 0 there; the
            // records below do the same with r.
            out += strFormat("%s{\"name\":%s,\"text\":%s,\"flash\":\"%s\",\"ram\":\"%s\","
                             "\"value\":%u,\"bytes\":\"%s\"}",
                             i ? "," : "", jsonQuoted(item.name).c_str(),
                             jsonQuoted(g->cell(i)).c_str(), gen::configFlashText(i).c_str(),
                             gen::configRamText(i).c_str(), v, itemBytes(i, v).c_str());
        }
        out += "],\"records\":[";
        for (std::size_t r = 0; r < 4; ++r) {
            const HexRecordRow& row = g->rows()[first + r];
            out += strFormat("%s{\"addr\":\"%s\",\"data\":\"%s\",\"checksum\":\"%s\"}",
                             r ? "," : "", row.addr.c_str(), row.data.c_str(), row.checsum.c_str());
        }
        out += "]}";
        std::printf("%s\n", out.c_str());
        return 0;
    }
    for (int i = 0; i < gen::kConfigItemCount; ++i) {
        const auto& item = gen::kConfigItems[static_cast<std::size_t>(i)];
        std::printf("%-20s %-10s %s %s  %s\n", item.name, g->cell(i).c_str(),
                    gen::configFlashText(i).c_str(), gen::configRamText(i).c_str(),
                    itemBytes(i, g->values()[static_cast<std::size_t>(i)]).c_str());
    }
    std::printf("\n");
    for (std::size_t r = 0; r < 4; ++r) {
        const HexRecordRow& row = g->rows()[first + r];
        std::printf("%s %s %s\n", row.addr.c_str(), row.data.c_str(), row.checsum.c_str());
    }
    return 0;
}

// Two generators take part: image only loads the rows, and prepare builds a second one from the
// defaults, the .con file and the changes, then applies it to those rows. The configuration
// already in a file given with --in is therefore replaced, not used as a starting point.
int hex(const ConfigArgs& a) {
    ConfigGenerator image;
    if (a.in.empty()) {
        if (!image.loadTemplate()) {
            std::fprintf(stderr, "the template image is not built in\n");
            return 1;
        }
    } else {
        const gen::HexLoadOutcome loaded = image.loadHexFile(a.in);
        if (!loaded.ok) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            return kRefused;
        }
    }
    int code = 0;
    const auto g = prepare(a, image.rows(), code);
    if (!g) {
        return code;
    }
    // Refused cells have already ended the run, so the output file is not written for them.
    std::string error;
    if (!g->writeHex(a.out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Saves the cells after apply, so a .con file is written only for a configuration the generator
// accepts.
int con(const ConfigArgs& a) {
    int code = 0;
    const auto g = prepare(a, code);
    if (!g) {
        return code;
    }
    std::string error;
    if (!g->writeCon(a.out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int header(const ConfigArgs& a) {
    int code = 0;
    const auto g = prepare(a, code);
    if (!g) {
        return code;
    }
    std::string error;
    if (!writeFileContent(a.out, g->configurationHeader(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int sources(const ConfigArgs& a) {
    SettingsStore store(SettingsStore::DefaultPath());
    // Checked before the items are even read, so without the level no folder is made. Standard
    // input is offered as a source for the password only with --password-stdin; otherwise a null
    // pointer is passed.
    if (gen::generatorAccessLevel(store, a.passwordStdin ? &std::cin : nullptr) <
        gen::kSourcesAccessLevel) {
        std::fprintf(stderr, "%s\n", gen::kPasswordError);
        return 1;
    }
    int code = 0;
    const auto g = prepare(a, code);
    if (!g) {
        return code;
    }
    const gen::ProjectWriteResult r = g->writeSources(a.dir, std::time(nullptr));
    // Printed before the result is checked, so a run that fails after choosing its folder still
    // tells where it is.
    if (!r.folder.empty()) {
        std::printf("%s\n", r.folder.string().c_str());
    }
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

// Does nothing but store the flag, as a signal handler may do very little; the loop in
// runStoppable acts on it.
void onSignal(int) {
    gInterrupted = true;
}

// Runs `work` on a thread and stops it on Ctrl-C, so the link is always shut down in order.
template <class Work> void runStoppable(Work work) {
    // Both handlers stay installed after the function returns.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Declared before the worker so that it is destroyed after it: the thread still refers to it
    // until it is joined.
    std::atomic<bool> done{false};
    std::jthread worker([&](std::stop_token st) {
        work(st);
        done = true;
    });
    while (!done.load()) {
        if (gInterrupted) {
            // Only asks; the work has to watch its token. Leaving the function then joins the
            // thread, since the jthread destructor waits, so callers may read what the work wrote
            // without a lock.
            worker.request_stop();
            break;
        }
        // A signal handler cannot wake a wait: look for one every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Each write as one line "[step/33] SLA : ..."; the status comes just before its step.
gen::ConfigFlowObserver writeProgressOnStderr(std::shared_ptr<std::string> last) {
    // Status and step arrive in separate callbacks, so the shared string carries the text from one
    // to the other. It lives as long as the callbacks hold it. The second callback is left empty.
    return {[last](const std::string& s) { *last = s; },
            {},
            [last](int p) {
                std::fprintf(stderr, "[%d/%d] %s\n", p, gen::kWriteProgressEnd, last->c_str());
            }};
}

gen::ConfigFlowObserver statusOnStderr() {
    return {[](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); }, {}, {}};
}

// The configuration is prepared first, so a refused value ends the run before the port is opened.
// Then come connect, the write on a stoppable thread, and disconnect.
int writeTarget(const ConfigArgs& a) {
    int code = 0;
    const auto g = prepare(a, code);
    if (!g) {
        return code;
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    if (!session.connect()) {
        return 1;
    }
    AppCore& core = session.core();
    gen::PollLoopTargetLink link(core.link, core.poll);
    gen::ConfigFlowTiming timing;
    timing.pendingLimit = kPendingLimit;
    gen::ConfigWriteOutcome r;
    runStoppable([&](std::stop_token st) {
        r = gen::runConfigWrite(link, g->writePlan(), core.settings.slaveAddress.load(),
                                writeProgressOnStderr(std::make_shared<std::string>()), st, timing);
    });
    // Disconnect powers the target off and closes the port.
    core.connection.ToggleConnection();
    // Tested only after the disconnect above, so a failed or interrupted write also leaves through
    // it.
    if (!r.ok) {
        std::fprintf(stderr, "write stopped: %s\n", r.stopped ? "interrupted" : r.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "%d register writes sent\n", r.writesSent);
    return 0;
}

// Takes no items, so nothing is prepared, and it works on an opened session without the connect
// step that writeTarget needs.
int erase(const ConfigArgs& a) {
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    LinkIspPort port = session.ispPort();
    gen::PollLoopTargetLink link(core.link, core.poll);
    // Taken once, before the worker starts, from the settings, the controls and the link's
    // protocol mode.
    const gen::EraseSettings settings =
        gen::eraseSettingsFor(core.settings, core.controls, core.link.protocolMode());
    gen::ConfigEraseOutcome r;
    runStoppable([&](std::stop_token st) {
        r = gen::runConfigErase(link, port, settings, statusOnStderr(), st);
    });
    // An interrupt that comes after the erase was sent still counts as success, because only sent
    // is tested.
    if (!r.sent) {
        std::fprintf(stderr, "configuration erase not sent%s\n", r.stopped ? ": interrupted" : "");
        return 1;
    }
    return 0;
}

void setupConfig(CLI::App* config, int* exitCode) {
    config->require_subcommand(1);
    // Creates a subcommand with the item options and hands back its arguments, so the caller can
    // bind further options to the same object. The callback holds its own copies of the pointer
    // and of fn because it runs after setupConfig has returned.
    auto add = [&](const char* name, const char* help, int (*fn)(const ConfigArgs&)) {
        auto args = std::make_shared<ConfigArgs>();
        auto* cmd = config->add_subcommand(name, help);
        args->addItems(*cmd);
        cmd->callback([args, exitCode, fn] { *exitCode = fn(*args); });
        return std::pair{cmd, args};
    };

    auto [showCmd, showArgs] =
        add("show", "Print the items, their bytes and the four records", show);
    showCmd->add_flag("--json", showArgs->json, "One JSON object");

    auto [hexCmd, hexArgs] =
        add("hex", "Apply the configuration to the template (or an image) and save it", hex);
    hexCmd->add_option("--in", hexArgs->in, "Start from this HEX image")->check(CLI::ExistingFile);
    hexCmd->add_option("-o,--out", hexArgs->out, "HEX file to write")->required();

    auto [conCmd, conArgs] = add("con", "Write a .con file", con);
    conCmd->add_option("-o,--out", conArgs->out, ".con file to write")->required();

    auto [headerCmd, headerArgs] = add("header", "Write the generated Configuration.h", header);
    headerCmd->add_option("-o,--out", headerArgs->out, "Header file to write")->required();

    auto [srcCmd, srcArgs] =
        add("sources", "Write the firmware source project (administrator level)", sources);
    srcCmd->add_option("--dir", srcArgs->dir, "Folder to make the project folder in")
        ->required()
        ->check(CLI::ExistingDirectory);
    srcCmd->add_flag("--password-stdin", srcArgs->passwordStdin,
                     "Read the access password from the first line of standard input");

    auto [writeCmd, writeArgs] = add(
        "write-target", "Connect and write every item into the target's registers", writeTarget);
    writeArgs->link.addTo(*writeCmd);

    // Built by hand instead of through add, which would also offer --con and --set; an erase has
    // no use for them.
    auto eraseArgs = std::make_shared<ConfigArgs>();
    auto* eraseCmd = config->add_subcommand("erase", "Send the target the configuration erase");
    eraseArgs->link.addTo(*eraseCmd);
    eraseCmd->callback([eraseArgs, exitCode] { *exitCode = erase(*eraseArgs); });
}
// Constructed during static initialisation, which hands over the name, the help text and the setup
// function.
RegisterCommand reg{"config", "Touch configuration generator", setupConfig};

} // namespace
} // namespace orvix::cli
