#pragma once
// What every link command of orvix-cli shares: the --sim/--port/--device/--mode/--chip flags,
// the in-process virtual bridge, and the application core loaded from the settings store.
// Flags override the stored settings for this run only; nothing is written back.
#include "cli/CliSink.h"
#include "core/app/AppCore.h"
#include "core/flash/IspPort.h"
#include "sim/VirtualBridge.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace orvix::cli {

struct LinkArgs {
    bool sim = false;
    std::string port;
    std::string device;
    std::string mode;
    std::string chip;
    std::string simFault;
    bool noWireDelay = false;
    int latencyTimerMs = 0;
    bool verbose = false;
    // Virtual bridge in panel mode: "mutual" or "self" (empty: off).
    std::string panel;
    int panelX = 19;
    int panelY = 11;
    int panelFingers = 1;
    bool panelIdle = false;
    std::string truth;

    // The link options every link command takes.
    void addTo(CLI::App& cmd);
    // The virtual bridge's panel options, for the commands that read panel frames.
    void addPanelTo(CLI::App& cmd);
};

class LinkSession {
public:
    // Starts the virtual bridge when asked and loads the core; false with the reason printed on
    // stderr otherwise (a refused flag or a missing port counts as bad usage).
    bool open(const LinkArgs& args);
    AppCore& core() { return *core_; }
    CliSink& sink() { return sink_; }
    sim::VirtualBridge* bridge() { return bridge_.get(); }
    // Connects as the Connect button does; false with the failure printed on stderr.
    bool connect();
    // The port the flash tools drive on their own, on this session's link and tty.
    LinkIspPort ispPort();
    ~LinkSession();

private:
    bool openSession(const LinkArgs& args, std::string* error, bool* usage);

    CliSink sink_;
    std::unique_ptr<sim::VirtualBridge> bridge_;
    std::unique_ptr<AppCore> core_;
};

} // namespace orvix::cli
