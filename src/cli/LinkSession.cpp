/*
 * Turns the connection options of a command line into a configured AppCore and, with --sim, a
 * virtual bridge in the same process. The options are bound to LinkArgs fields first; open then
 * checks them, creates the core and gives it a port name, and connect brings the link up. That
 * order is required, because connect and ispPort use the core that open creates. Failures are
 * printed to stderr and returned as false. On destruction the core goes before the bridge it may
 * be connected to.
 */
#include "cli/LinkSession.h"
#include "cli/CliCommand.h"
#include "core/link/ChipModels.h"
#include "core/link/PortDiagnosis.h"
#include "core/link/PortList.h"
#include "core/link/RemotePort.h"

#include <cstdio>

namespace orvix::cli {

namespace {

// The ports found are only listed for the user to choose from; none is picked, even when there is
// just one.
std::string noPortMessage(const std::vector<PortInfo>& ports) {
    std::string text = "no port given: use --port PATH (or --sim for the virtual bridge); ";
    if (ports.empty()) {
        return text + "no serial port found";
    }
    text += "serial ports found:";
    for (const PortInfo& p : ports) {
        text += " " + portLabel(p);
    }
    return text;
}

} // namespace

// The parser writes straight into this object's fields, so it must stay alive until parsing is
// over. Mode and chip are taken as plain text here and looked up in openSession.
void LinkArgs::addTo(CLI::App& cmd) {
    cmd.add_flag("--sim", sim, "Use the virtual bridge (started in-process)");
    cmd.add_option("--port", port,
                   "Serial device path (e.g. /dev/ttyUSB0), or a bridge served over the network: "
                   "rfc2217://HOST:PORT (line settings travel) or socket://HOST:PORT (raw TCP)");
    cmd.add_option("--device", device, "Bridge type: V7100, KV2, KV3 or KV5");
    cmd.add_option("--mode", mode, "Host protocol: 10BIT, 7BIT, UART, KESTON or ORVIX");
    cmd.add_option("--chip", chip, "Chip model, e.g. ZQ710");
    cmd.add_option("--sim-fault", simFault, "Virtual bridge faults, e.g. drop=0.1,delay=5");
    cmd.add_flag("--no-wire-delay", noWireDelay, "Virtual bridge without wire-time emulation");
    cmd.add_option("--latency-timer", latencyTimerMs,
                   "Virtual bridge behind a USB adapter with this latency timer (ms)")
        ->check(CLI::Range(0, 255));
    cmd.add_flag("-v,--verbose", verbose, "Show message-bar and debug lines on stderr");
}

// Kept apart from addTo so that a command offers these only if it asks for them. They take effect
// in the --sim branch of openSession, and only --panel switches the panel on; sizes alone do not.
void LinkArgs::addPanelTo(CLI::App& cmd) {
    cmd.add_option("--panel", panel, "Virtual bridge reports a panel matrix: mutual or self")
        ->check(CLI::IsMember({"mutual", "self"}));
    cmd.add_option("--panel-x", panelX, "Virtual panel's X electrodes")->check(CLI::Range(5, 24));
    cmd.add_option("--panel-y", panelY, "Virtual panel's Y electrodes")->check(CLI::Range(5, 15));
    cmd.add_option("--panel-fingers", panelFingers, "Most fingers on the virtual panel at once")
        ->check(CLI::Range(1, 10));
    cmd.add_flag("--panel-idle", panelIdle, "Nobody touches the virtual panel");
    cmd.add_option("--truth", truth, "Write the virtual panel's true touches to this CSV file");
}

// Adds only the reporting to openSession: a mistake in the options goes through usageError, a
// bridge that would not start is printed as a plain line.
bool LinkSession::open(const LinkArgs& args) {
    std::string error;
    bool usage = false;
    if (!openSession(args, &error, &usage)) {
        if (usage) {
            usageError(error);
        } else {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        return false;
    }
    return true;
}

// Port and device names are read now, but the chip model is looked up at each call of the
// callback, so a later change of the setting is seen. The callback holds a raw pointer to the
// core, so the result must not be used after the session is gone.
LinkIspPort LinkSession::ispPort() {
    AppCore* core = core_.get();
    return LinkIspPort(core->link, core->controls.portName(), core->controls.deviceName(),
                       [core] { return core->settings.chipModelIndex.load(); });
}

// On false, *error holds the text to show and *usage tells whether the options were at fault. On
// true the port name is set, but the link is not connected yet.
bool LinkSession::openSession(const LinkArgs& args, std::string* error, bool* usage) {
    // Until the link itself is tried, every refusal is about what the command line said.
    *usage = true;
    // Set before the core is built, because the core can already report through the sink while it
    // loads its settings.
    sink_.verbose = args.verbose;
    core_ = std::make_unique<AppCore>(sink_);
    AppCore& core = *core_;
    if (!core.model.loadNotice.empty() && !args.verbose) {
        // A verbose sink has said it already; a settings file left unread is worth a line anyway.
        std::fprintf(stderr, "%s\n", core.model.loadNotice.c_str());
    }
    // A worker that ends by an error has not done its work, whatever the command reads after.
    core.workers.setFailureHandler([this](int slot, const std::string& what) {
        noteOperationFailed();
        sink_.statusMessage(std::string(workerSlotName(slot)) + " failed: " + what);
    });
    // Without --mode or --chip the core keeps the value it already has.
    if (!args.mode.empty()) {
        const auto mode = protocolModeFromName(args.mode);
        if (!mode) {
            *error = "unknown mode: " + args.mode;
            return false;
        }
        core.link.setProtocolMode(*mode);
    }
    if (!args.chip.empty()) {
        const auto index = chipModelIndex(args.chip);
        if (!index) {
            *error = "unknown chip model: " + args.chip;
            return false;
        }
        core.settings.chipModelIndex = *index;
    }
    // Unlike mode and chip, the device does not fall back on the core's value: without --device it
    // is KV2, for the controls and the virtual bridge alike.
    const std::string device = args.device.empty() ? "KV2" : args.device;
    core.controls.setDeviceName(device);
    if (args.verbose) {
        // Raises the level to at least 1 but never lowers it: 0 becomes 1, 3 stays 3.
        core.settings.accessLevel = std::max(core.settings.accessLevel.load(), 1);
        core.settings.debugMessage = true;
    }

    std::string port = args.port;
    if (!args.sim && port.empty()) {
        // Never the virtual bridge unasked: a station whose bridge is unplugged must not pass
        // its tests against a simulator.
        *error = noPortMessage(listSerialPorts());
        return false;
    }
    if (!args.sim && !args.simFault.empty()) {
        *error = "--sim-fault " + args.simFault + " needs --sim: faults are the virtual bridge's";
        return false;
    }
    // Zero counts as not given, so it passes without --sim.
    if (!args.sim && args.latencyTimerMs > 0) {
        *error = "--latency-timer needs --sim: a real adapter's timer is set in sysfs";
        return false;
    }
    // Only names in a network form are parsed, and the parser supplies the error text. A local
    // device path is not examined until the link is opened.
    if (isRemotePortName(port) && !parseRemoteAddress(port, error)) {
        return false;
    }
    if (args.sim && !port.empty()) {
        *error = "--sim and --port " + port + " exclude each other";
        return false;
    }
    if (args.sim) {
        sim::Options opts;
        opts.device = device;
        // Taken from the setting rather than from --chip, so the bridge plays the same chip the
        // core works with even when the option is absent.
        opts.chip = std::string(chipModelAt(core.settings.chipModelIndex.load()).name);
        opts.wireDelay = !args.noWireDelay;
        opts.latencyTimerMs = args.latencyTimerMs;
        opts.panel.enabled = !args.panel.empty();
        // An empty --panel also gives Mutual, which has no effect as the panel is then disabled.
        opts.panel.sensing =
            args.panel == "self" ? sim::PanelSensing::Self : sim::PanelSensing::Mutual;
        opts.panel.x = args.panelX;
        opts.panel.y = args.panelY;
        opts.panel.maxFingers = args.panelFingers;
        opts.panel.touches = !args.panelIdle;
        opts.truthPath = args.truth;
        // Parsed while *usage is still true, so a malformed fault list is reported as a usage
        // error.
        if (!args.simFault.empty() && !sim::parseFaults(args.simFault, opts.faults, error)) {
            return false;
        }
        const ProtocolMode mode = core.link.protocolMode();
        // Only the three streaming protocols need a stream from the bridge; any other mode gets
        // None.
        opts.stream = mode == ProtocolMode::Uart     ? sim::StreamMode::Uart
                      : mode == ProtocolMode::Keston ? sim::StreamMode::Keston
                      : mode == ProtocolMode::Orvix  ? sim::StreamMode::Orvix
                                                     : sim::StreamMode::None;
        bridge_ = std::make_unique<sim::VirtualBridge>(opts);
        *usage = false;
        // From here a failure is no longer about the command line, so open prints it without the
        // usage wording.
        if (!bridge_->start(error)) {
            return false;
        }
        // The path is read after the start succeeded; from then on the core uses the bridge like
        // any other serial port.
        port = bridge_->ttyPath();
    }
    core.controls.setPortName(port);
    return true;
}

bool LinkSession::connect() {
    AppCore& core = *core_;
    // This is a toggle, so it connects only because the session is not connected yet; a second
    // call would disconnect. The outcome is read from linkConnected afterwards.
    core.connection.ToggleConnection();
    if (core.connection.linkConnected()) {
        // The window shows it on the message bar; here the message bar is for --verbose only.
        if (const std::string notice = lastLatencyTimerNotice();
            !notice.empty() && !sink_.verbose) {
            std::fprintf(stderr, "%s\n", notice.c_str());
        }
        return true;
    }
    // The message box is on stderr already, whole; its first line names it here.
    const auto boxes = sink_.messages();
    // Without a line break find returns npos and substr keeps the whole text; "A\nB" gives "A".
    const std::string box = boxes.empty() ? "" : boxes.back().substr(0, boxes.back().find('\n'));
    std::fprintf(stderr, "connect failed: %s%s%s\n", kStatusConnectFailed, box.empty() ? "" : " - ",
                 box.c_str());
    return false;
}

// The order matters: shutting down can still talk to the target to power it off, so a virtual
// bridge has to keep answering until the core is gone. Both pointers may be null, after an open
// that was never called or a session without --sim.
LinkSession::~LinkSession() {
    if (core_) {
        core_->shutdown();
    }
    core_.reset();
    if (bridge_) {
        bridge_->stop();
    }
}

} // namespace orvix::cli
