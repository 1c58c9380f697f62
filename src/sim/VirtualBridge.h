#pragma once
// The virtual bridge: a bridge box with a touch-controller chip behind it, served on a
// pseudo-terminal so that any program can open it like the real serial device. Used in-process
// (tests, benchmarks, the window's "Virtual bridge" port, orvix-cli --sim) and as orvix-sim.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/CommandLog.h"
#include "sim/Faults.h"
#include "sim/Streams.h"
#include "sim/Target.h"
#include "sim/isp/BootLoader.h"
#include "sim/isp/IspTarget.h"
#include "sim/isp/UpgradeMode.h"
#include "sim/panel/PanelModel.h"

namespace orvix::sim {

class Pty;

struct Options {
    std::string device = "KV2"; // bridge type: sets the line rate (unknown types run at 57600)
    std::string chip = "ZQ710"; // chip model of the target
    bool wireDelay = true;      // emulate the time bytes take on the serial wire
    // Above 0: the host sits behind a USB serial adapter with this latency timer in ms, which
    // holds back the end of every reply (see UsbAdapter.h).
    int latencyTimerMs = 0;
    Faults faults;
    StreamMode stream = StreamMode::None;
    double streamRateHz = 100;
    std::string linkPath; // when set, a symlink to the slave is made here
    uint32_t seed = 1;
    // Answer only when the host's line speed matches the bridge type's rate, as real hardware
    // does: a command sent at the wrong rate is lost, stream frames arrive as garbage.
    bool checkBaud = false;
    // false: the touch model stands still until a test moves it with Target::setModelTime.
    bool liveModel = true;
    // Notes of what the bridge did beyond answering (e.g. the checksum of an upgrade received);
    // called on the serving thread.
    std::function<void(const std::string&)> onEvent;
    // Panel mode of the chip, and where to write the true finger positions (empty: nowhere).
    PanelOptions panel;
    std::string truthPath;
    // The command log keeps at most this many of the latest commands.
    std::size_t commandLogLimit = 100000;
};

// The command log of a bridge that serves for as long as someone keeps it open (orvix-sim, the
// window's own bridge): the latest commands are enough to see what a session sent, and a whole
// day of polls is not kept.
inline constexpr std::size_t kServingCommandLogLimit = 1000;

class VirtualBridge {
public:
    explicit VirtualBridge(Options opts);
    ~VirtualBridge(); // stops and joins
    VirtualBridge(const VirtualBridge&) = delete;
    VirtualBridge& operator=(const VirtualBridge&) = delete;

    // Opens the pseudo-terminal and starts serving. false with a message when the pty or the
    // link cannot be made, the chip model is unknown or the bridge was started before.
    bool start(std::string* error);
    // Ends serving at once, from any state, and takes the tty away. Idempotent.
    void stop();
    // The path a host opens: the link when one was asked for, else the slave device.
    const std::string& ttyPath() const;
    // The slave device itself, e.g. /dev/pts/7.
    const std::string& slavePath() const;
    // Makes the tty vanish now, like a bridge pulled from the USB port.
    void unplug();
    bool unplugged() const { return unplugged_.load(std::memory_order_acquire); }

    // Commands carried out so far (also those whose reply was lost to a fault).
    uint64_t commandsServed() const { return served_.load(std::memory_order_acquire); }
    // The latest commands received (at most Options::commandLogLimit), exactly as they
    // arrived, in order.
    std::vector<std::string> commandLog() const;
    // A mark for commandLogSince(): the number of commands logged so far.
    uint64_t commandLogMark() const;
    // The commands logged since the mark was taken, of those the log still holds; `complete`
    // tells whether none of them was dropped.
    std::vector<std::string> commandLogSince(uint64_t mark, bool* complete = nullptr) const;

    const Options& options() const { return opts_; }
    uint32_t baud() const { return baud_; }
    // The chip behind the bridge; thread-safe.
    Target& target() { return *target_; }
    // The chip's flash and information memory; thread-safe.
    IspTarget& isp() { return *isp_; }
    // The chip's bootloader; its registers live in target().
    BootLoader& bootLoader() { return *boot_; }
    // What the bridge's own upgrade mode received; thread-safe.
    UpgradeResult upgradeResult() const { return upgrade_->result(); }
    // Event notes so far (see Options::onEvent), in order.
    std::vector<std::string> events() const;

private:
    void serve();
    void closeTty();
    void log(const std::string& command);

    Options opts_;
    uint32_t baud_;
    std::unique_ptr<Pty> pty_;
    std::unique_ptr<Target> target_;
    std::unique_ptr<IspTarget> isp_;
    std::unique_ptr<BootLoader> boot_;
    std::unique_ptr<UpgradeMode> upgrade_;
    std::vector<std::string> events_;
    std::string slavePath_;
    std::string ttyPath_;
    std::thread thread_;
    std::mutex controlMutex_;
    bool started_ = false;
    std::atomic<bool> ttyOpen_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> unplugRequested_{false};
    std::atomic<bool> unplugged_{false};
    std::atomic<uint64_t> served_{0};
    mutable std::mutex logMutex_;
    CommandLog log_;
};

} // namespace orvix::sim
