#include "core/app/Connection.h"
#include "core/base/WorkerGuard.h"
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
// Connect and disconnect stop the workers of slots 0 to 16.
constexpr int kLastConnectionSlot = 16;
constexpr milliseconds kRecordCloseWait{100};
constexpr milliseconds kDisconnectSettle{500};
// A disconnect waits this long for its turn on the link; a sender that keeps it longer is stuck
// in a write the bridge does not drain, and closing the port is what ends that write.
constexpr milliseconds kDisconnectTurnWait{1500};
} // namespace

Connection::Connection(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
                       WorkerTable& workers, PollLoop& poll, Recorder& recorder, UiSink& sink,
                       std::atomic<bool>& linkConnected)
    : link_(link), settings_(settings), controls_(controls), workers_(workers), poll_(poll),
      recorder_(recorder), sink_(sink), linkConnected_(linkConnected) {
    link_.setLinkLostHandler([this] { onLinkLost(); });
    changeThread_ = std::jthread([this](std::stop_token st) {
        if (const std::string failure = runCaught([&] { changeLoop(st); }); !failure.empty()) {
            reportWorkerFailure(sink_, "connection worker failed: " + failure);
        }
    });
}

Connection::~Connection() {
    link_.setLinkLostHandler(nullptr);
    {
        std::lock_guard lock(changeMutex_);
        shutDown_ = true;
        connectStop_.request_stop();
    }
    changeThread_.request_stop();
    if (changeThread_.joinable()) {
        changeThread_.join();
    }
}

void Connection::setObserver(ConnectionObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

ConnectionObserver Connection::observer() const {
    std::lock_guard lock(mutex_);
    return observer_;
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
    if (auto fn = observer().captionChanged) {
        fn(c);
    }
}

void Connection::enablePortControls(bool on) {
    if (auto fn = observer().portControlsEnabled) {
        fn(on);
    }
}

void Connection::reportChange(ConnectionChange c) {
    if (auto fn = observer().changeRunning) {
        fn(c);
    }
}

bool Connection::OpenBridgePort() {
    if (std::this_thread::get_id() != changeThread_.get_id()) {
        // A tool that has just ended the connection opens the port only once the disconnect has
        // powered off and closed it. A slot worker stops waiting when its slot is stopped, which
        // a connect or disconnect under way may be doing.
        const std::stop_token st = WorkerTable::currentStop();
        std::unique_lock lock(changeMutex_);
        changeCv_.wait(lock, st, [this] { return change_ == ConnectionChange::None; });
        if (st.stop_requested()) {
            return false;
        }
    }
    if (link_.port().isOpen()) {
        return true;
    }
    return link_.port().Open(controls_.portName(), baudForDevice(controls_.deviceName()));
}

void Connection::PowerOff(bool waitReply) {
    PowerOffTarget(link_, waitReply);
}

bool Connection::SelectDevice(bool showStatus, uint32_t supplyCode, uint32_t deviceCode) {
    if (deviceCode == kSelectedChipDevice) {
        deviceCode = chipModelAt(settings_.chipModelIndex.load()).deviceCode;
    }
    StatusFn status;
    if (showStatus) {
        status = [this](const std::string& t) { sink_.messageBar(t); };
    }
    return SelectTargetDevice(link_, status, supplyCode, deviceCode);
}

bool Connection::portHeld() {
    // A port whose device vanished is no longer open, but its session still has to be ended.
    return link_.port().isOpen() || link_.port().lost();
}

bool Connection::startDisconnectLocked() {
    if (change_ == ConnectionChange::Connecting) {
        if (disconnectQueued_) {
            return false;
        }
        disconnectQueued_ = true;
        disconnectSeen_ = workers_.generations();
        connectStop_.request_stop();
        // Releases the connect worker from a reply wait, as a disconnect does for every sender.
        link_.replyState().setFlag(kReplyComplete);
        return true;
    }
    job_ = Job::Disconnect;
    change_ = ConnectionChange::Disconnecting;
    jobSeen_ = workers_.generations();
    changeCv_.notify_all();
    return true;
}

bool Connection::requestToggle() {
    if (link_.toolHold.held()) {
        return false; // refused below; a lost link is still to be served once the job is over
    }
    lostPending_ = false;
    std::lock_guard lock(changeMutex_);
    // While a flash job has the link to itself the connection neither connects (polling would
    // interleave with the job's commands) nor disconnects (it would close the port under it).
    if (shutDown_ || change_ == ConnectionChange::Disconnecting || link_.toolHold.held()) {
        return false;
    }
    if (change_ == ConnectionChange::Connecting || portHeld() || linkConnected_.load()) {
        return startDisconnectLocked();
    }
    const int rate = controls_.pollRate.load();
    if (rate < 1 || rate > 100) {
        controls_.pollRate = 100;
    }
    connectStop_ = std::stop_source();
    job_ = Job::Connect;
    change_ = ConnectionChange::Connecting;
    jobSeen_ = workers_.generations();
    changeCv_.notify_all();
    return true;
}

bool Connection::requestDisconnect() {
    std::lock_guard lock(changeMutex_);
    if (shutDown_ || change_ == ConnectionChange::Disconnecting) {
        return false;
    }
    if (change_ != ConnectionChange::Connecting && !portHeld() && !linkConnected_.load()) {
        return false;
    }
    return startDisconnectLocked();
}

void Connection::ToggleConnection() {
    if (requestToggle()) {
        waitIdle();
    }
}

void Connection::waitIdle() {
    std::unique_lock lock(changeMutex_);
    changeCv_.wait(lock, [this] { return change_ == ConnectionChange::None; });
}

ConnectionChange Connection::change() const {
    std::lock_guard lock(changeMutex_);
    return change_;
}

bool Connection::serveLinkLost() {
    if (!lostPending_.load()) {
        return false;
    }
    if (link_.toolHold.held()) {
        // A flash job owns the port and ends its run on the failures it meets; the request waits
        // until the job has let the link go.
        return false;
    }
    if (!lostPending_.exchange(false)) {
        return false;
    }
    if (link_.port().session() != lostSession_.load()) {
        return false; // the port was opened anew since; that session is not lost
    }
    return requestDisconnect();
}

void Connection::changeLoop(std::stop_token st) {
    std::unique_lock lock(changeMutex_);
    for (;;) {
        changeCv_.wait(lock, st, [this] { return job_ != Job::None; });
        if (st.stop_requested()) {
            return;
        }
        const Job job = job_;
        const ConnectionChange running = change_;
        const std::stop_token connectStop = connectStop_.get_token();
        const WorkerTable::Generations seen = jobSeen_;
        lock.unlock();
        reportChange(running);
        if (job == Job::Connect) {
            runConnect(connectStop, seen);
            lock.lock();
            const bool thenDisconnect = disconnectQueued_;
            const WorkerTable::Generations disconnectSeen = disconnectSeen_;
            if (thenDisconnect) {
                change_ = ConnectionChange::Disconnecting;
            }
            lock.unlock();
            if (thenDisconnect) {
                reportChange(ConnectionChange::Disconnecting);
                runDisconnect(disconnectSeen);
            }
        } else {
            runDisconnect(seen);
        }
        lock.lock();
        job_ = Job::None;
        change_ = ConnectionChange::None;
        disconnectQueued_ = false;
        changeCv_.notify_all();
        lock.unlock();
        reportChange(ConnectionChange::None);
        lock.lock();
    }
}

bool Connection::probe(std::stop_token st) {
    const PollCommands cmds =
        BuildPollCommand(controls_.readText(), link_.protocolMode(), settings_.slaveAddress.load(),
                         settings_.i2cReadByteCount.load());
    for (int attempt = 0; attempt < kConnectProbes; ++attempt) {
        if (st.stop_requested()) {
            return false;
        }
        if (!link_.SendCommand(cmds.poll, 0, 1, 500)) {
            if (!st.stop_requested()) {
                PowerOff(false);
            }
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
    return true;
}

void Connection::runConnect(std::stop_token st, const WorkerTable::Generations& seen) {
    const ConnectionObserver obs = observer();
    if (obs.stopReplay) {
        obs.stopReplay();
    }
    stopWorkers(seen);
    // A command queued before this connection was asked for belongs to no connection: sent now
    // it would reach whichever chip this connect finds.
    poll_.WithdrawPendingCommands();
    if (obs.openButtonVisible) {
        obs.openButtonVisible(false);
    }
    setCaption(ConnectionCaption::Connecting);
    poll_.clearNewData();
    linkConnected_ = false;
    lostPending_ = false;

    const auto stopped = [&st] { return st.stop_requested(); };
    bool opened = false;
    bool ok = false;
    if (!stopped() && OpenBridgePort()) {
        opened = true;
        enablePortControls(false);
        ok = SelectTargetDevice(
            link_, [this](const std::string& t) { sink_.messageBar(t); }, kModeVdd3V,
            settings_.i2cDelay0.load() ? kSelectWithDelay0 : kSelectWithoutDelay0, stopped);
        settings_.i2cDelay0Applied = settings_.i2cDelay0.load();
        if (ok && !stopped() && link_.protocolMode() == ProtocolMode::Bit7) {
            if (!link_.SendCommand(cmdDevAddr(settings_.slaveAddress.load()), 0, 1, 2000)) {
                if (!stopped()) {
                    link_.port().Close();
                }
                ok = false;
            }
        }
        if (ok) {
            ok = probe(st);
        }
    }

    bool aborted = false;
    {
        // Decided under the lock that asking for a disconnect takes: a stop that comes later
        // finds the connection made and undoes it in full.
        std::lock_guard lock(changeMutex_);
        aborted = stopped();
    }
    if (aborted) {
        // A disconnect was asked for: it follows at once and powers off, closes and restores
        // the controls. Nothing of the success path may run now.
        if (obs.connectFinished) {
            obs.connectFinished(false);
        }
        return;
    }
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
    if (obs.connectFinished) {
        obs.connectFinished(ok);
    }
}

void Connection::stopWorkers(const WorkerTable::Generations& seen) {
    // The polling workers are the connection's own; of the tool workers only those that ran when
    // the change was asked for. A tool that ends the connection to take the port starts its
    // worker right after asking, and that worker waits for the change to end instead of being
    // stopped by it.
    workers_.stopRange(kSlotGraphFeeder, kSlotPollWorker);
    workers_.stopRangeSeen(kSlotPollWorker + 1, kLastConnectionSlot, seen);
}

void Connection::runDisconnect(const WorkerTable::Generations& seen) {
    const ConnectionObserver obs = observer();
    if (obs.recordBoxCleared) {
        obs.recordBoxCleared();
    }
    link_.replyState().setFlag(kReplyComplete);
    if (recorder_.recording()) {
        setStatusMessage(std::string(kSavedPrefix) + recorder_.path());
        std::this_thread::sleep_for(kRecordCloseWait);
        recorder_.stop();
    }
    stopFlag_ = true;
    linkConnected_ = false;
    std::this_thread::sleep_for(kDisconnectSettle);
    // A sender stuck in a write keeps the link; closing the port ends that write.
    PowerOffTargetWithin(link_, false, kDisconnectTurnWait);
    link_.port().Close();
    stopWorkers(seen);
    // What the ended connection's poll worker did not send is not sent by the next one.
    poll_.WithdrawPendingCommands();
    lostPending_ = false;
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
    lostSession_ = link_.port().session();
    lostPending_ = true;
}

void Connection::shutdown() {
    {
        std::lock_guard lock(changeMutex_);
        shutDown_ = true;
        connectStop_.request_stop();
    }
    stopFlag_ = true;
    linkConnected_ = false;
    controls_.readEnabled = false;
    link_.replyState().setFlag(kReplyComplete);
    recorder_.stop();
    // A change under way finishes (a connect stops at its next command) before the rest.
    changeThread_.request_stop();
    if (changeThread_.joinable() && changeThread_.get_id() != std::this_thread::get_id()) {
        changeThread_.join();
    }
    workers_.stopRange(0, WorkerTable::kSlots - 1);
    if (link_.port().isOpen()) {
        PowerOffTargetWithin(link_, false, kDisconnectTurnWait);
    }
    link_.port().Close();
    {
        std::lock_guard lock(changeMutex_);
        job_ = Job::None;
        change_ = ConnectionChange::None;
    }
    changeCv_.notify_all();
}

} // namespace orvix
