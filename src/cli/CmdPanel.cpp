// orvix-cli panel track / panel replay: the panel test's detection on every polled frame or on
// every frame of a recording, the tracked points per frame, and, when the true touches are
// known (virtual bridge in panel mode, or a truth file), how well they were found.
#include "cli/CliCommand.h"
#include "cli/LinkSession.h"
#include "core/screen/PanelTest.h"
#include "core/screen/PanelTracker.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"
#include "sim/panel/TruthLog.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace orvix::cli {
namespace {

using screen::PanelTracker;
using screen::TrackQuality;
using screen::TruePoint;

// Runs frame texts through one PanelTracker, prints the tracked points of each accepted frame
// through Printer and, where true touches are known, scores them with TrackQuality. runTrack
// receives its frames in a hook set on the poll and asks the virtual bridge for the truth;
// runReplay cuts them out of a recording and looks the truth up by scan time. Both take their
// settings from settingFor and pass over frames that feed refuses. In runTrack a mutex guards the
// tracker, score, frame count and start time shared with the hook. The signal handlers only set
// this flag, which the waiting loop reads.
std::atomic<bool> gStop{false};
// The state machine takes its baseline one second after the start.
constexpr auto kBaselineDelay = std::chrono::seconds(1);
// Turns a scan number into the time by which true touches are looked up, scan * kScanMs, in both
// commands.
constexpr uint64_t kScanMs = sim::PanelModel::kScanPeriodMs;

struct PanelArgs {
    LinkArgs link;
    double seconds = 10;
    std::string format = "text";
    // 0 means not given: the option itself accepts 1 to 10, and settingFor then keeps the stored
    // maximum.
    int maxPoint = 0;
    std::string file;
    std::string truth;
};

class Printer {
public:
    explicit Printer(std::string format) : format_(std::move(format)) {
        // The CSV header is written on construction, so it appears even when no frame follows.
        if (format_ == "csv") {
            std::printf("frame,slot,x,y\n");
        }
    }
    void frame(uint64_t n, const screen::PointTable& t, int maxPoint) {
        if (format_ == "text") {
            std::printf("%6llu %s\n", static_cast<unsigned long long>(n),
                        screen::PointsText(t, maxPoint).c_str());
            return;
        }
        // A JSON frame is a line of its own even without points, {"frame":7,"points":[]}; a CSV
        // frame without points adds no row.
        std::string line = format_ == "json" ? strFormat("{\"frame\":%llu,\"points\":[",
                                                         static_cast<unsigned long long>(n))
                                             : std::string();
        bool first = true;
        for (int a = 0; a < maxPoint; ++a) {
            const screen::PointXY& p = t[static_cast<size_t>(a)];
            // Empty slots are skipped but the numbering is kept: points in slots 0 and 2 print as
            // 0 and 2.
            if (!p.valid()) {
                continue;
            }
            if (format_ == "json") {
                line +=
                    strFormat("%s{\"slot\":%d,\"x\":%u,\"y\":%u}", first ? "" : ",", a, p.x, p.y);
            } else {
                line +=
                    strFormat("%llu,%d,%u,%u\n", static_cast<unsigned long long>(n), a, p.x, p.y);
            }
            first = false;
        }
        if (format_ == "json") {
            std::printf("%s]}\n", line.c_str());
        } else {
            std::fputs(line.c_str(), stdout);
        }
    }
    void summary(const screen::QualitySummary& s) {
        if (format_ == "json") {
            std::printf("{\"summary\":%s}\n", TrackQuality::json(s).c_str());
        } else {
            // CSV rows own stdout, so the summary goes to stderr and the output still parses as
            // one table.
            std::fputs(TrackQuality::text(s).c_str(), format_ == "csv" ? stderr : stdout);
        }
        std::fflush(stdout);
    }

private:
    std::string format_;
};

std::vector<TruePoint> truePoints(const std::vector<sim::FingerTruth>& fingers) {
    std::vector<TruePoint> out;
    for (const auto& f : fingers) {
        if (f.down) {
            out.push_back({f.finger, f.x, f.y});
        }
    }
    return out;
}

// Starts from the stored setting and replaces only what the command line named; maxPoint is
// applied independently of the matrix.
screen::VexaSetting settingFor(const PanelArgs& a, const screen::VexaSetting& stored) {
    screen::VexaSetting s = stored;
    if (!a.link.panel.empty()) {
        // The virtual panel's matrix is what the frames carry.
        s.xCh = a.link.panelX;
        s.yCh = a.link.panelY;
        s.sensing = a.link.panel == "self" ? screen::Sensing::Self : screen::Sensing::Mutual;
        s.sIndex = 1;
    }
    if (a.maxPoint > 0) {
        s.maxPoint = a.maxPoint;
    }
    return s;
}

// The --format option takes any text, so both runs call this first and leave with 2 before a link
// or file is opened.
bool checkFormat(const std::string& f) {
    if (f == "text" || f == "csv" || f == "json") {
        return true;
    }
    std::fprintf(stderr, "unknown format: %s\n", f.c_str());
    return false;
}

void reportDropped(const PanelTracker& tracker) {
    if (tracker.droppedFrames() > 0) {
        std::fprintf(stderr,
                     "dropped frames: %llu (the wrong number of values, or not hexadecimal)\n",
                     static_cast<unsigned long long>(tracker.droppedFrames()));
    }
}

// Exit code 2 for options that cannot work, 1 when the link cannot be opened or connected, is
// lost, or no frame was accepted, otherwise 0.
int runTrack(const PanelArgs& a) {
    if (!checkFormat(a.format)) {
        return 2;
    }
    if (a.link.sim && a.link.panel.empty()) {
        // Without a panel the virtual chip answers polls with channel data, not matrix frames:
        // every frame would be dropped and the run would say nothing true.
        std::fprintf(stderr, "panel track --sim needs --panel mutual or --panel self: without it "
                             "the virtual bridge sends no panel frames\n");
        return 2;
    }
    LinkSession session;
    if (!session.open(a.link)) {
        return 1;
    }
    AppCore& core = session.core();
    PanelTracker tracker(settingFor(a, screen::VexaSetting::load(core.store)));
    const auto& p = tracker.detection().params();
    TrackQuality quality(p.pitchX, p.pitchY, p.width, p.height);
    // Null without --panel; then nothing is scored and only the frame count is reported.
    sim::VirtualBridge* bridge = a.link.panel.empty() ? nullptr : session.bridge();
    Printer printer(a.format);
    std::mutex m;
    uint64_t frames = 0;
    // Stays empty until the connection is made; the hook ignores frames while it is.
    std::optional<std::chrono::steady_clock::time_point> start;

    LiveHooks hooks;
    hooks.panelTestVisible = [] { return true; };
    hooks.panelTestBusy = [] { return false; };
    hooks.handToPanelTest = [&](std::string_view text) {
        std::lock_guard lock(m);
        if (!start || std::chrono::steady_clock::now() - *start < kBaselineDelay) {
            return;
        }
        if (!tracker.feed(text)) {
            return;
        }
        ++frames;
        const auto& det = tracker.detection();
        printer.frame(frames, det.tracked(), tracker.maxPoint());
        if (bridge != nullptr) {
            // The frame carries only 16 bits of the scan counter. The full number is the latest
            // one not after the bridge's current scan with the same low 16 bits: at scan 65540 a
            // counter of 65534 is 6 scans back, so 65540 - 6 = 65534. A frame without a readable
            // counter, negative here, is scored against the current scan.
            const int32_t counter = screen::SkippedValue(text, 0);
            const uint64_t now = bridge->target().panelScan();
            const uint64_t scan = counter < 0 ? now : now - ((now - counter) & 0xFFFF);
            quality.add(det.tracked(), tracker.maxPoint(),
                        truePoints(bridge->target().panelTruthAt(scan * kScanMs)));
        }
    };
    core.poll.setHooks(hooks);

    std::signal(SIGINT, [](int) { gStop = true; });
    std::signal(SIGTERM, [](int) { gStop = true; });
    if (!session.connect()) {
        return 1;
    }
    {
        std::lock_guard lock(m);
        start = std::chrono::steady_clock::now();
    }
    // The extra second makes up for the frames ignored at the start: the default 10 runs for 11
    // seconds and tracks for 10.
    const auto end = *start + std::chrono::duration<double>(a.seconds + 1.0);
    bool lost = false;
    while (!gStop && std::chrono::steady_clock::now() < end) {
        // A lost link ends the wait early; the results so far are still printed below, but the
        // exit code becomes 1.
        if (core.connection.linkLostPending() || !core.link.portUsable()) {
            lost = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The hook refers to this function's locals, so it is taken out before the connection is ended
    // and the results are read.
    core.poll.setHooks({});
    core.connection.clearLinkLost();
    core.connection.ToggleConnection();
    {
        std::lock_guard lock(m);
        if (bridge != nullptr) {
            printer.summary(quality.summary());
        } else {
            std::fprintf(stderr, "frames: %llu\n", static_cast<unsigned long long>(frames));
        }
        reportDropped(tracker);
    }
    if (lost) {
        std::fprintf(stderr, "link lost: %s\n", core.link.port().portName().c_str());
        return 1;
    }
    return frames > 0 ? 0 : 1;
}

// Exit code 2 for an unknown format or an unreadable recording, 1 for an unreadable truth file or
// when no frame was accepted, otherwise 0.
int runReplay(const PanelArgs& a) {
    if (!checkFormat(a.format)) {
        return 2;
    }
    std::string content;
    std::string readError;
    if (!readWholeFile(a.file, kMaxPanelFileBytes, content, &readError)) {
        std::fprintf(stderr, "%s\n", readError.c_str());
        return 2;
    }
    std::map<uint64_t, std::vector<sim::FingerTruth>> truth;
    std::string error;
    if (!a.truth.empty() && !sim::readTruth(a.truth, truth, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const SettingsStore store(SettingsStore::DefaultPath());
    PanelTracker tracker(settingFor(a, screen::VexaSetting::load(store)));
    const auto& p = tracker.detection().params();
    TrackQuality quality(p.pitchX, p.pitchY, p.width, p.height);
    Printer printer(a.format);
    uint64_t frames = 0;
    uint64_t scan = 0;
    int32_t lastCounter = -1;
    for (size_t pos = content.find('$'); pos != std::string::npos;
         pos = content.find('$', pos + 1)) {
        // A frame is the text between '$' and the next '#', or the rest of the file when no '#'
        // follows. The search goes on right after the '$', not after the '#', so in "$01$02#" the
        // cut-off first frame gives "01$02" and the second still gives "02".
        const size_t end = content.find('#', pos);
        const std::string_view text = std::string_view(content).substr(
            pos + 1, end == std::string::npos ? end : end - pos - 1);
        // The scan counter in the first skipped value, unwrapped across its 16 bits.
        const int32_t counter = screen::SkippedValue(text, 0);
        if (counter >= 0) {
            // The first counter is taken as it is; later ones add their distance modulo 65536:
            // from 65534 to 3 is 5 scans, so scan goes from 65534 to 65539. This happens before
            // feed, so a dropped frame with a readable counter still moves the scan on. A gap of
            // 65536 scans or more cannot be seen.
            scan = lastCounter < 0 ? static_cast<uint64_t>(counter)
                                   : scan + ((static_cast<uint32_t>(counter) -
                                              static_cast<uint32_t>(lastCounter)) &
                                             0xFFFF);
            lastCounter = counter;
        }
        if (!tracker.feed(text)) {
            continue;
        }
        ++frames;
        printer.frame(frames, tracker.detection().tracked(), tracker.maxPoint());
        if (!a.truth.empty()) {
            // A time that the truth file does not list is scored as having no touches.
            const auto it = truth.find(scan * kScanMs);
            quality.add(tracker.detection().tracked(), tracker.maxPoint(),
                        it == truth.end() ? std::vector<TruePoint>{} : truePoints(it->second));
        }
    }
    if (!a.truth.empty()) {
        printer.summary(quality.summary());
    } else {
        std::fprintf(stderr, "frames: %llu\n", static_cast<unsigned long long>(frames));
    }
    reportDropped(tracker);
    return frames > 0 ? 0 : 1;
}

void setupPanel(CLI::App* panel, int* exitCode) {
    // The options write into this object after setupPanel has returned; the shared pointers held
    // by the callbacks keep it alive until then.
    auto args = std::make_shared<PanelArgs>();
    panel->require_subcommand(1);
    CLI::App* track = panel->add_subcommand("track", "Track touches on the polled frames");
    args->link.addTo(*track);
    args->link.addPanelTo(*track);
    track->add_option("--seconds", args->seconds, "How long to track")->capture_default_str();
    track->add_option("--format", args->format, "text, csv or json")->capture_default_str();
    track->add_option("--max-point", args->maxPoint, "Most points tracked (default: settings)")
        ->check(CLI::Range(1, 10));
    track->callback([args, exitCode] { *exitCode = runTrack(*args); });

    CLI::App* replay = panel->add_subcommand("replay", "Track touches over a recording");
    replay->add_option("file", args->file, "The .rec recording")
        ->required()
        ->check(CLI::ExistingFile);
    replay->add_option("--truth", args->truth, "True touches (CSV) to compare with");
    replay->add_option("--format", args->format, "text, csv or json")->capture_default_str();
    replay->add_option("--max-point", args->maxPoint, "Most points tracked (default: settings)")
        ->check(CLI::Range(1, 10));
    // Left out, the matrix comes from the stored setting, and --panel-x and --panel-y are not
    // used.
    replay->add_option("--panel", args->link.panel, "Matrix of the recording: mutual or self")
        ->check(CLI::IsMember({"mutual", "self"}));
    replay->add_option("--panel-x", args->link.panelX, "X electrodes of the recording's panel");
    replay->add_option("--panel-y", args->link.panelY, "Y electrodes of the recording's panel");
    replay->callback([args, exitCode] { *exitCode = runReplay(*args); });
}
const RegisterCommand kPanel{"panel", "Touch panel test: detection and tracking", setupPanel};

} // namespace
} // namespace orvix::cli
