// orvix-cli monitor / record: connect exactly as the Connect button does, print one line per
// decoded block, and end with a summary of the achieved poll rate.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "cli/MonitorTable.h"
#include "core/util/Format.h"
#include "core/util/JsonText.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvix::cli {
namespace {

// Connects, polls and shows the decoded blocks as lines or a live table, or records them, until a
// count, a time, a signal or a lost link ends the run. Both commands share MonitorArgs and
// runMonitor, with the record flag choosing between them. The block observer updates the frame
// under a mutex and wakes the main loop, which draws from a copy with the mutex released. Signal
// handlers just set these two flags, and the loop looks at them on each pass.
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gResized{false};

// A terminal sees the table at most this often; the polls in between only update what it shows.
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

struct MonitorArgs {
    LinkArgs link;
    std::string read;
    int rate = 100;
    int shift = 0;
    std::string view = "byte";
    // Zero means no limit, here and for seconds.
    long count = 0;
    double seconds = 0;
    std::string format = "text";
    std::string dir; // record only
    bool record = false;
};

// JSON gives one object with the sequence number, reply text, bars and integer texts. CSV joins
// the bars with commas, and text pads each to five characters, so 7 and 120 come out as "    7
// 120".
std::string formatBlock(const DecodedBlock& b, const std::string& format) {
    std::string out;
    if (format == "json") {
        out = strFormat("{\"seq\":%llu,\"reply\":", static_cast<unsigned long long>(b.sequence)) +
              jsonQuoted(b.latestText) + ",\"bars\":[";
        for (int i = 0; i < kChannelRows; ++i) {
            out += strFormat(i ? ",%u" : "%u", b.bar[i]);
        }
        out += "],\"int\":[";
        for (int i = 0; i < kChannelRows; ++i) {
            out += (i ? "," : "") + jsonQuoted(b.intText[i]);
        }
        return out + "]}";
    }
    const char* sep = format == "csv" ? "," : " ";
    for (int i = 0; i < kChannelRows; ++i) {
        out += strFormat(format == "csv" ? "%s%u" : "%s%5u", i ? sep : "", b.bar[i]);
    }
    return out;
}

int runMonitor(const MonitorArgs& a) {
    if (a.format != "text" && a.format != "csv" && a.format != "json") {
        return usageError("unknown format: " + a.format + " (text, csv or json)");
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    if (!a.read.empty()) {
        core.controls.setReadText(a.read);
    }
    // These settings and the observer are in place before session.connect(), so they hold from the
    // first block on.
    core.controls.pollRate = a.rate;
    core.controls.shift = a.shift;
    core.controls.integerView = a.view == "integer";

    // Text on a terminal is the live table; anywhere else, and in the other formats, one line per
    // block as before, for scripts and files.
    const bool table = !a.record && a.format == "text" && ::isatty(STDOUT_FILENO) == 1;
    // Guards printed, frame and fresh, which the observer and the main loop share.
    std::mutex m;
    std::condition_variable cv;
    long printed = 0;
    MonitorFrame frame; // guarded by m while polling
    frame.port = core.link.port().portName();
    frame.pollRate = a.rate;
    frame.integerView = core.controls.integerView;
    frame.fullScale = core.model.fullScale;
    frame.linkState = "waiting for data";
    bool fresh = true; // the first frame shows the table before any block comes
    core.poll.setBlockObserver([&](const DecodedBlock& b) {
        // Formatting is done before the lock is taken, so the main loop is not held up by it;
        // table and record need no line.
        const std::string line = a.record || table ? std::string() : formatBlock(b, a.format);
        std::lock_guard lock(m);
        // Blocks can still arrive between the last one wanted and the loop noticing it. They are
        // dropped here, so --count 3 prints exactly three lines.
        if (a.count > 0 && printed >= a.count) {
            return;
        }
        if (table) {
            frame.block = b;
            frame.haveBlock = true;
            frame.linkState = "connected";
            fresh = true;
        } else if (!a.record) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        // Counted in table and record mode too, so --count ends those runs as well.
        ++printed;
        cv.notify_all();
    });

    std::signal(SIGINT, [](int) { gInterrupted = true; });
    std::signal(SIGTERM, [](int) { gInterrupted = true; });
    // Empty unless the table is shown; the loop below tests it to know whether there is anything
    // to draw.
    std::optional<TerminalTable> terminal;
    if (table) {
        std::signal(SIGWINCH, [](int) { gResized = true; });
        terminal.emplace(STDOUT_FILENO);
    }

    if (!session.connect()) {
        return 1;
    }
    if (a.record) {
        std::string error;
        if (!core.startRecording(a.dir, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            // The link is connected at this point, so the toggle disconnects it.
            core.connection.ToggleConnection();
            return 1;
        }
    }
    // Taken after connecting, so the time spent on that counts neither for --seconds nor for the
    // poll rate.
    const auto start = std::chrono::steady_clock::now();
    const uint64_t pollsAtStart = core.poll.totalPolls();
    auto rateSince = start;
    uint64_t rateFrom = pollsAtStart;
    // One interval in the past, so the first frame may be drawn at once.
    auto lastDraw = start - kRedrawInterval;
    bool lost = false;
    // Renders outside the lock, so a slow terminal never holds up the decoder.
    const auto redraw = [&](std::unique_lock<std::mutex>& lock) {
        const auto now = std::chrono::steady_clock::now();
        // The rate covers the time since its last update, at least one second: 120 polls in 1.5 s
        // give 80.
        if (now - rateSince >= std::chrono::seconds(1)) {
            const uint64_t polls = core.poll.totalPolls();
            frame.pollsPerSecond = static_cast<double>(polls - rateFrom) /
                                   std::chrono::duration<double>(now - rateSince).count();
            rateSince = now;
            rateFrom = polls;
        }
        const MonitorFrame shown = frame;
        // Cleared before the lock is released, so a block that comes in during the drawing sets it
        // again and gets a frame of its own.
        fresh = false;
        gResized = false;
        lastDraw = now;
        lock.unlock();
        int columns = 0, rows = 0;
        terminal->size(&columns, &rows);
        terminal->draw(renderMonitorTable(shown, columns, rows), rows);
        lock.lock();
    };
    {
        std::unique_lock lock(m);
        while (!gInterrupted) {
            // Tested before the link state, so a run that has its blocks ends normally even if the
            // link drops at that moment.
            if (a.count > 0 && printed >= a.count) {
                break;
            }
            if (a.seconds > 0 && std::chrono::steady_clock::now() - start >=
                                     std::chrono::duration<double>(a.seconds)) {
                break;
            }
            if (core.connection.linkLostPending() || !core.link.portUsable()) {
                lost = true;
                frame.linkState = "link lost";
                break;
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kRedrawInterval);
            if (terminal) {
                const auto now = std::chrono::steady_clock::now();
                const auto sinceDraw = now - lastDraw;
                // New values, a new size, or the header's rate, which changes even when no
                // block comes.
                const bool changed =
                    fresh || gResized || now - rateSince >= std::chrono::seconds(1);
                if (changed && sinceDraw >= kRedrawInterval) {
                    redraw(lock);
                    // Goes back to the stop conditions, which may have changed while redraw had
                    // the lock released.
                    continue;
                }
                if (sinceDraw < kRedrawInterval) {
                    // Until the next frame may be drawn; a block wakes the wait earlier.
                    wait = std::chrono::duration_cast<std::chrono::milliseconds>(kRedrawInterval -
                                                                                 sinceDraw) +
                           std::chrono::milliseconds(1);
                }
            }
            // The handlers do not notify cv, so the time limit of about 50 ms is what gets a
            // signal noticed. An early or spurious wake does no harm, as the loop tests its
            // conditions again.
            cv.wait_for(lock, wait);
        }
        if (terminal) {
            redraw(lock); // the last values and the link state stay on the screen
        }
    }
    // The table ends before the summary and the path are printed.
    terminal.reset();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t polls = core.poll.totalPolls() - pollsAtStart;
    // Path and recording state are read before the toggle below disconnects.
    const std::string path = core.recorder.path();
    const bool recorded = core.recorder.recording();
    core.connection.clearLinkLost();
    core.connection.ToggleConnection();
    // The statistics go to stderr and the recording's path to stdout, so a script can capture the
    // path alone.
    std::fprintf(stderr, "polls: %llu in %.2f s, %.1f polls/s\n",
                 static_cast<unsigned long long>(polls), elapsed,
                 elapsed > 0 ? static_cast<double>(polls) / elapsed : 0.0);
    if (recorded) {
        std::printf("%s\n", path.c_str());
    }
    // A lost link gives exit code 1 even though the path of the recording has been printed.
    if (lost) {
        std::fprintf(stderr, "link lost: %s\n", core.link.port().portName().c_str());
        return 1;
    }
    return 0;
}

// The options keep references to the fields of a, so it must outlive parsing; both callers ensure
// that by capturing the shared pointer in the callback.
void addMonitorOptions(CLI::App* cmd, MonitorArgs& a) {
    a.link.addTo(*cmd);
    cmd->add_option("--read", a.read, "Read addresses, e.g. \"80 81 82 83\"");
    cmd->add_option("--rate", a.rate, "Polls per second, 1..100")->check(CLI::Range(1, 100));
    cmd->add_option("--shift", a.shift, "Leading data bytes to drop")->check(CLI::Range(0, 2047));
    cmd->add_option("--view", a.view, "integer or byte")->check(CLI::IsMember({"integer", "byte"}));
    cmd->add_option("--count", a.count, "Stop after N decoded blocks");
    cmd->add_option("--seconds", a.seconds, "Stop after S seconds");
    cmd->add_option("--format", a.format, "text, csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}));
}

void setupMonitor(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<MonitorArgs>();
    addMonitorOptions(cmd, *args);
    cmd->callback([args, exitCode] { *exitCode = runMonitor(*args); });
}
RegisterCommand regMonitor{"monitor", "Connect and print the live channel values", setupMonitor};

void setupRecord(CLI::App* cmd, int* exitCode) {
    auto args = std::make_shared<MonitorArgs>();
    addMonitorOptions(cmd, *args);
    cmd->add_option("--dir", args->dir, "Folder for the dated recording")->required();
    cmd->callback([args, exitCode] {
        // Set when the command runs, not by an option; it turns off the table and the printed
        // lines and makes runMonitor start the recorder.
        args->record = true;
        *exitCode = runMonitor(*args);
    });
}
RegisterCommand regRecord{"record", "Connect and record the live replies to a .rec file",
                          setupRecord};

} // namespace
} // namespace orvix::cli
