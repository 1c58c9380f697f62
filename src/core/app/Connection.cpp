#include "core/app/Connection.h"
#include "core/base/Interruptible.h"
#include "core/link/BridgeCommands.h"
#include "core/link/ChipModels.h"
#include "core/link/PowerOff.h"
#include "core/live/PollCommand.h"
#include "core/util/Format.h"

#include <chrono>
#include <thread>

namespace orvix {

namespace {
using std::chrono::milliseconds;
constexpr uint32_t kSelectWithDelay0 = 0x92;
constexpr uint32_t kSelectWithoutDelay0 = 0x91;
constexpr uint32_t kUseChipModelCode = 255;
} // namespace

Connection::Connection(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
                       WorkerTable& workers, PollLoop& poll, Recorder& recorder, UiSink& sink,
                       std::atomic<bool>& linkConnected)
    : link_(link), settings_(settings), controls_(controls), workers_(workers), poll_(poll),
      recorder_(recorder), sink_(sink), linkConnected_(linkConnected) {
    link_.setLinkLostHandler([this] { onLinkLost(); });
}

Connection::~Connection() {
    link_.setLinkLostHandler(nullptr);
    if (connectThread_.joinable()) {
        connectThread_.request_stop();
        connectThread_.join();
    }
}

void Connection::setObserver(ConnectionObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::string Connection::statusMessage() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Connection::setStatusMessage(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    sink_.statusMessage(text);
}

void Connection::setCaption(ConnectionCaption c) {
    caption_ = c;
    std::function<void(ConnectionCaption)> fn;
    {
        std::lock_guard lock(mutex_);
        fn = observer_.captionChanged;
    }
    if (fn) {
        fn(c);
    }
}

void Connection::enablePortControls(bool on) {
    std::function<void(bool)> fn;
    {
        std::lock_guard lock(mutex_);
        fn = observer_.portControlsEnabled;
    }
    if (fn) {
        fn(on);
    }
}

bool Connection::OpenBridgePort() {
    if (link_.port().isOpen()) {
        return true;
    }
    return link_.port().Open(controls_.portName(), baudForDevice(controls_.deviceName()));
}

void Connection::PowerOff(bool waitReply) {
    PowerOffTarget(link_, waitReply);
}

bool Connection::SelectDevice(bool showStatus, uint32_t supplyCode, uint32_t deviceCode) {
    if (deviceCode == kUseChipModelCode) {
        deviceCode = chipModelAt(settings_.chipModelIndex.load()).deviceCode;
    }
    StatusFn status;
    if (showStatus) {
        status = [this](const std::string& t) { sink_.messageBar(t); };
    }
    return SelectTargetDevice(link_, status, supplyCode, deviceCode);
}

void Connection::ToggleConnection() {
    if (link_.toolHold.held()) {
        return; // the port belongs to a running flash job
    }
    if (link_.port().isOpen()) {
        disconnect();
        return;
    }
    const int rate = controls_.pollRate.load();
    if (rate < 1 || rate > 100) {
        controls_.pollRate = 100;
    }
    ConnectionObserver obs;
    {
        std::lock_guard lock(mutex_);
        obs = observer_;
    }
    if (obs.stopReplay) {
        obs.stopReplay();
    }
    workers_.stopRange(0, 16);
    if (obs.openButtonVisible) {
        obs.openButtonVisible(false);
    }
    if (connectThread_.joinable()) {
        connectThread_.request_stop();
        connectThread_.join();
    }
    connectThread_ = std::jthread([this](std::stop_token st) { connectWorker(st); });
}

void Connection::waitConnectFinished() {
    if (connectThread_.joinable() && connectThread_.get_id() != std::this_thread::get_id()) {
        connectThread_.join();
    }
}

bool Connection::probe(std::stop_token& st) {
    const PollCommands cmds =
        BuildPollCommand(controls_.readText(), link_.protocolMode(), settings_.slaveAddress.load(),
                         settings_.i2cReadByteCount.load());
    for (int attempt = 0; attempt < kConnectProbes && !st.stop_requested(); ++attempt) {
        if (!link_.SendCommand(cmds.poll, 0, 1, 500)) {
            PowerOff(false);
            return false;
        }
        const std::string reply = link_.replyText();
        sink_.messageBar(strFormat(kWaitingCountFormat, reply.c_str(), attempt));
        // From the second character: reaching '#' means no data yet; anything but '0' is data.
        for (size_t i = 1; i < reply.size(); ++i) {
            if (reply[i] == '#') {
                break;
            }
            if (reply[i] != '0') {
                return true;
            }
        }
    }
    return !st.stop_requested();
}

void Connection::connectWorker(std::stop_token st) {
    setCaption(ConnectionCaption::Connecting);
    poll_.clearNewData();
    linkConnected_ = false;

    bool opened = false;
    bool ok = false;
    if (OpenBridgePort()) {
        opened = true;
        enablePortControls(false);
        ok = SelectDevice(true, kModeVdd3V,
                          settings_.i2cDelay0.load() ? kSelectWithDelay0 : kSelectWithoutDelay0);
        settings_.i2cDelay0Applied = settings_.i2cDelay0.load();
        if (ok && link_.protocolMode() == ProtocolMode::Bit7) {
            if (!link_.SendCommand(cmdDevAddr(settings_.slaveAddress.load()), 0, 1, 2000)) {
                link_.port().Close();
                ok = false;
            }
        }
        if (ok) {
            ok = probe(st);
        }
    }

    std::function<void(bool)> finished;
    if (ok) {
        setStatusMessage(kStatusConnected);
        linkConnected_ = true;
        setCaption(ConnectionCaption::Disconnect);
        stopFlag_ = false;
        poll_.StartPollWorker();
        poll_.StartDisplayDecoder();
        poll_.StartGraphFeeder();
    } else {
        if (opened) {
            link_.port().Close();
        }
        stopFlag_ = true;
        linkConnected_ = false;
        setStatusMessage(kStatusConnectFailed);
        enablePortControls(true);
        setCaption(ConnectionCaption::Connect);
    }
    {
        std::lock_guard lock(mutex_);
        finished = observer_.connectFinished;
    }
    if (finished) {
        finished(ok);
    }
}

void Connection::disconnect() {
    ConnectionObserver obs;
    {
        std::lock_guard lock(mutex_);
        obs = observer_;
    }
    if (obs.recordBoxCleared) {
        obs.recordBoxCleared();
    }
    link_.replyState().setFlag(kReplyComplete);
    if (recorder_.recording()) {
        setStatusMessage(std::string(kSavedPrefix) + recorder_.path());
        std::this_thread::sleep_for(milliseconds(100));
        recorder_.stop();
    }
    stopFlag_ = true;
    linkConnected_ = false;
    // A connect still probing ends with the port closing under it.
    if (connectThread_.joinable() && connectThread_.get_id() != std::this_thread::get_id()) {
        connectThread_.request_stop();
    }
    std::this_thread::sleep_for(milliseconds(500));
    PowerOff(false);
    link_.port().Close();
    workers_.stopRange(0, 16);
    if (connectThread_.joinable() && connectThread_.get_id() != std::this_thread::get_id()) {
        connectThread_.join();
    }
    if (obs.openButtonVisible) {
        obs.openButtonVisible(true);
    }
    enablePortControls(true);
    poll_.clearNewData();
    setCaption(ConnectionCaption::Connect);
}

void Connection::onLinkLost() {
    // Runs on the receive thread: report, and let the tick (or the CLI) disconnect cleanly.
    sink_.messageBar(strFormat(kLinkLostFormat, link_.port().portName().c_str()));
    toggleRequested = true;
}

void Connection::shutdown() {
    stopFlag_ = true;
    linkConnected_ = false;
    controls_.readEnabled = false;
    link_.replyState().setFlag(kReplyComplete);
    recorder_.stop();
    if (connectThread_.joinable()) {
        connectThread_.request_stop();
        connectThread_.join();
    }
    workers_.stopRange(0, WorkerTable::kSlots - 1);
    if (link_.port().isOpen()) {
        PowerOff(false);
        link_.port().Close();
    }
    link_.port().Close();
}

} // namespace orvix
