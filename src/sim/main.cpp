// orvix-sim: the virtual bridge as a program. Prints the tty path on its first line, then
// serves until SIGINT or SIGTERM (or until a fault unplugs it).
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>

#include "sim/VirtualBridge.h"

// Exit codes: 0 after a stop signal or an unplug, 1 when the bridge does not start, 2 for a
// refused --fault setting; CLI11 picks the code for help and option errors. Most options are bound
// straight to fields of opts, while those that need translating land in locals first and are
// turned into fields after the parse.
int main(int argc, char** argv) {
    using namespace orvix::sim;
    Options opts;
    std::vector<std::string> faultSettings;
    std::string stream;

    CLI::App app{"orvix-sim: virtual bridge box with a simulated touch-controller chip"};
    app.set_version_flag("--version", "orvix-sim " ORVIX_VERSION);
    std::vector<std::string> devices;
    // The allowed names come from the same tables the simulator defines, so a new row there is
    // accepted here and listed in the help without another edit.
    for (const auto& d : kDeviceTypes) {
        devices.emplace_back(d.name);
    }
    std::vector<std::string> chips;
    for (const auto& c : kChipModels) {
        chips.emplace_back(c.name);
    }
    app.add_option("--device", opts.device, "bridge type (sets the line rate)")
        ->check(CLI::IsMember(devices))
        ->capture_default_str();
    app.add_option("--chip", opts.chip, "chip model of the target")
        ->check(CLI::IsMember(chips))
        ->capture_default_str();
    app.add_option("--link", opts.linkPath, "also make a symlink to the tty at this path");
    bool noWireDelay = false;
    app.add_flag("--no-wire-delay", noWireDelay, "answer at once instead of at the line rate");
    app.add_option("--latency-timer", opts.latencyTimerMs,
                   "hold replies back like a USB serial adapter with this latency timer (ms)")
        ->check(CLI::Range(0, 255));
    app.add_option("--fault", faultSettings,
                   "faults, comma-separated: drop=P, corrupt=P, delay=MS, unplug-after=N, "
                   "no-data, frame-error=P (repeatable)");
    app.add_option("--stream", stream, "the target streams frames on its own")
        ->check(CLI::IsMember({"uart", "keston", "orvix"}));
    app.add_option("--stream-rate", opts.streamRateHz, "stream frames per second")
        ->check(CLI::Range(0.001, 10000.0))
        ->capture_default_str();
    app.add_option("--seed", opts.seed, "seed of the touch model and the faults")
        ->capture_default_str();
    app.add_flag("--check-baud", opts.checkBaud,
                 "answer only when the host's line speed matches the bridge type");
    std::string panel;
    app.add_option("--panel", panel, "the chip reports an electrode matrix on every poll")
        ->check(CLI::IsMember({"mutual", "self"}));
    app.add_option("--panel-x", opts.panel.x, "X electrodes of the panel")
        ->check(CLI::Range(5, 24))
        ->capture_default_str();
    app.add_option("--panel-y", opts.panel.y, "Y electrodes of the panel")
        ->check(CLI::Range(5, 15))
        ->capture_default_str();
    app.add_option("--panel-fingers", opts.panel.maxFingers, "most fingers down at once")
        ->check(CLI::Range(1, 10))
        ->capture_default_str();
    bool panelIdle = false;
    app.add_flag("--panel-idle", panelIdle, "nobody touches the panel");
    app.add_option("--truth", opts.truthPath, "write the true finger positions to this CSV file");
    // The macro returns from main on --help, --version or a failed check, so the code below can
    // count on the ranges and name sets given above.
    CLI11_PARSE(app, argc, argv);
    opts.panel.enabled = !panel.empty();
    // Without --panel the string is empty and sensing becomes Mutual, with enabled left false
    // beside it.
    opts.panel.sensing = panel == "self" ? PanelSensing::Self : PanelSensing::Mutual;
    opts.panel.touches = !panelIdle;

    opts.wireDelay = !noWireDelay;
    const std::map<std::string, StreamMode> streamModes{
        {"uart", StreamMode::Uart}, {"keston", StreamMode::Keston}, {"orvix", StreamMode::Orvix}};
    // The guard is needed because at() throws for a name the map lacks, and an empty string is no
    // key. Other values have passed IsMember with the same three names; a new stream kind must be
    // added in both places.
    if (!stream.empty()) {
        opts.stream = streamModes.at(stream);
    }
    // Repeated --fault options are parsed one after another into the same opts.faults. The first
    // refused one ends the program before a bridge exists.
    for (const auto& setting : faultSettings) {
        std::string error;
        if (!parseFaults(setting, opts.faults, &error)) {
            std::fprintf(stderr, "orvix-sim: --fault %s: %s\n", setting.c_str(), error.c_str());
            return 2;
        }
    }
    // Notes go to stderr so that stdout carries just the tty path, which a calling script can read
    // as one line.
    opts.onEvent = [](const std::string& note) {
        std::fprintf(stderr, "orvix-sim: %s\n", note.c_str());
    };
    opts.commandLogLimit = kServingCommandLogLimit;

    // Block the stop signals before the serving thread starts, so that only sigtimedwait
    // below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signal that arrives while the bridge is starting stays pending and is picked up by the
    // first sigtimedwait, so it still leads to an orderly stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    VirtualBridge bridge(opts);
    std::string error;
    if (!bridge.start(&error)) {
        std::fprintf(stderr, "orvix-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", bridge.ttyPath().c_str());
    // Stdout is fully buffered when it is a pipe; without the flush, a parent process waiting for
    // the path would see nothing until exit.
    std::fflush(stdout);

    const timespec tick{0, 200'000'000};
    while (!bridge.unplugged()) {
        // A positive result is the signal number. A timeout gives -1, so the loop looks at
        // unplugged() again about five times a second.
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
            break;
        }
    }
    bridge.stop();
    return 0;
}
