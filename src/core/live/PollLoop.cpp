#include "core/live/PollLoop.h"
#include "core/base/Interruptible.h"
#include "core/link/BridgeCommands.h"
#include "core/live/PollCommand.h"

#include <chrono>

namespace orvix {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr milliseconds kIdleWait{100};
constexpr milliseconds kNoReplyWait{100};
// How often a waiting stage looks at the "Read" box again.
constexpr milliseconds kHandOverRecheck{100};
constexpr uint32_t kDelay0On = 0x92;
constexpr uint32_t kDelay0Off = 0x91;
} // namespace

PollLoop::PollLoop(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
                   Recorder& recorder, WorkerTable& workers, const std::atomic<bool>& linkConnected)
    : link_(link), settings_(settings), controls_(controls), recorder_(recorder), workers_(workers),
      linkConnected_(linkConnected) {}

void PollLoop::StartPollWorker() {
    workers_.start(kSlotPollWorker, [this](std::stop_token st) { pollWorker(st); });
}
void PollLoop::StartDisplayDecoder() {
    workers_.start(kSlotDisplayDecoder, [this](std::stop_token st) { displayDecoder(st); });
}
void PollLoop::StartGraphFeeder() {
    workers_.start(kSlotGraphFeeder, [this](std::stop_token st) { graphFeeder(st); });
}
void PollLoop::stopWorkers() {
    workers_.stopRange(kSlotGraphFeeder, kSlotPollWorker);
}

PendingTicket PollLoop::QueuePendingCommand(std::string command) {
    auto ticket = std::make_shared<PendingCommand>(std::move(command));
    std::lock_guard lock(pendingMutex_);
    if (pending_) {
        pending_->state = PendingCommand::State::Withdrawn;
        pending_.reset();
    }
    if (ticket->command.empty()) {
        ticket->state = PendingCommand::State::Withdrawn;
    } else {
        pending_ = ticket;
    }
    return ticket;
}

std::string PollLoop::pendingCommand() const {
    std::lock_guard lock(pendingMutex_);
    return pending_ ? pending_->command : std::string();
}

bool PollLoop::WithdrawPendingCommand(const PendingTicket& ticket) {
    if (!ticket) {
        return true;
    }
    std::lock_guard lock(pendingMutex_);
    if (pending_ == ticket) {
        pending_->state = PendingCommand::State::Withdrawn;
        pending_.reset();
    }
    return ticket->state.load() != PendingCommand::State::Sent;
}

void PollLoop::WithdrawPendingCommands() {
    std::lock_guard lock(pendingMutex_);
    if (pending_) {
        pending_->state = PendingCommand::State::Withdrawn;
        pending_.reset();
    }
}

void PollLoop::clearNewData() {
    std::lock_guard lock(handMutex_);
    newData_ = false;
    blockCv_.notify_all();
}

bool PollLoop::anyIdle() const {
    for (const auto& f : idle) {
        if (f.load()) {
            return true;
        }
    }
    return false;
}

void PollLoop::setBlockObserver(BlockObserver fn) {
    std::lock_guard lock(hooksMutex_);
    observer_ = std::move(fn);
}
void PollLoop::setGraphSink(GraphSink fn) {
    std::lock_guard lock(hooksMutex_);
    graphSink_ = std::move(fn);
}
void PollLoop::setHooks(LiveHooks hooks) {
    std::lock_guard lock(hooksMutex_);
    hooks_ = std::make_shared<const LiveHooks>(std::move(hooks));
}

std::shared_ptr<const LiveHooks> PollLoop::liveHooks() const {
    std::lock_guard lock(hooksMutex_);
    return hooks_;
}

DecodedBlock PollLoop::lastDecoded() const {
    std::lock_guard lock(decodedMutex_);
    return decoded_;
}

std::string PollLoop::shiftedBlock(std::string_view reply, int shift) {
    if (shift >= 1 && shift < 2048) {
        std::string out = "$";
        const long take = 2047L - 2L * shift;
        const size_t from = 1 + 2 * static_cast<size_t>(shift);
        if (take > 0 && from < reply.size()) {
            out.append(reply.substr(from, static_cast<size_t>(take)));
        }
        return out;
    }
    return std::string(reply);
}

bool PollLoop::running(const std::stop_token& st) const {
    return !st.stop_requested();
}

std::stop_callback<std::function<void()>> PollLoop::wakeOnStop(std::stop_token& st) {
    return std::stop_callback<std::function<void()>>(st, std::function<void()>([this] {
                                                         { std::lock_guard lock(handMutex_); }
                                                         blockCv_.notify_all();
                                                         graphCv_.notify_all();
                                                     }));
}

template <class Pred>
bool PollLoop::waitHandOver(std::condition_variable& cv, std::stop_token& st, Pred pred) {
    std::unique_lock lock(handMutex_);
    while (!st.stop_requested()) {
        if (cv.wait_for(lock, kHandOverRecheck, [&] { return pred() || st.stop_requested(); }) &&
            !st.stop_requested()) {
            return true;
        }
    }
    return false;
}

bool PollLoop::sendPending() {
    PendingTicket taken;
    {
        std::lock_guard lock(pendingMutex_);
        if (!pending_) {
            return false;
        }
        taken = std::move(pending_);
        pending_.reset();
        taken->state = PendingCommand::State::Sent;
    }
    if (!link_.SendCommand(taken->command, 1, 1, 500)) {
        ++pendingUnanswered_;
    }
    ++pendingFinished_;
    return true;
}

void PollLoop::pollWorker(std::stop_token st) {
    const auto wake = wakeOnStop(st);
    auto lastEnd = Clock::now();
    while (running(st)) {
        const int rate = std::clamp(controls_.pollRate.load(), 1, 100);
        const auto period = milliseconds(1000 / rate);
        // The cycle stays 1000 / rate ms including the exchange. A cycle that follows a paced
        // one starts at the previous cycle's end, so the wake-up latency of each wait does not
        // add up and 100 polls per second stay 100.
        const auto now = Clock::now();
        const auto t0 = now - lastEnd < period ? lastEnd : now;
        const auto cycleEnd = t0 + period;
        bool pace = true;

        if (!controls_.readEnabled.load()) {
            idle[0] = true;
            sleepFor(st, kIdleWait);
        } else if (link_.port().isOpen() && linkConnected_.load()) {
            if (!sendPending()) {
                idle[0] = false;
                const bool delay0 = settings_.i2cDelay0.load();
                if (delay0 != settings_.i2cDelay0Applied.load()) {
                    settings_.i2cDelay0Applied = delay0;
                    link_.SendCommand(cmdSelectDevice(delay0 ? kDelay0On : kDelay0Off), 0, 1, 2000);
                }
                const PollCommands cmds = BuildPollCommand(
                    controls_.readText(), link_.protocolMode(), settings_.slaveAddress.load(),
                    settings_.i2cReadByteCount.load());
                if (!link_.SendCommand(cmds.poll, 1, 1, 500)) {
                    sleepFor(st, kNoReplyWait);
                } else {
                    pace = pollCycle(st, cmds);
                }
            }
        } else {
            sleepFor(st, kIdleWait);
        }
        if (pace) {
            sleepUntil(st, cycleEnd);
            lastEnd = cycleEnd;
        } else {
            lastEnd = Clock::now();
        }
    }
}

} // namespace orvix

namespace orvix {

bool PollLoop::pollCycle(std::stop_token& st, const PollCommands& cmds) {
    ++txCount_;
    ++totalPolls_;
    // A binary frame being rewritten into reply text finishes before the block is taken.
    while (link_.replyState().converting.load(std::memory_order_acquire) && running(st)) {
        sleepFor(st, milliseconds(1));
    }
    const std::string reply = link_.replyText();
    std::string latest = shiftedBlock(reply, controls_.shift.load());

    const std::shared_ptr<const LiveHooks> held = liveHooks();
    const LiveHooks& hooks = *held;
    if (hooks.panelTestVisible && hooks.panelTestVisible()) {
        {
            std::lock_guard lock(handMutex_);
            secondBlock_ = latest;
            latestBlock_ = latest;
            sixthByteGiven_ = cmds.bytes[5] != 0xFF;
            newData_ = true;
        }
        blockCv_.notify_all();
        if (hooks.handToPanelTest) {
            hooks.handToPanelTest(
                std::string_view(latest).substr(std::min<size_t>(1, latest.size())));
        }
        // A panel test hidden or closed meanwhile takes no more frames: stop waiting for it.
        while (running(st) && hooks.panelTestVisible() &&
               ((hooks.panelTestBusy && hooks.panelTestBusy()) || [&] {
                   std::lock_guard lock(handMutex_);
                   return newData_;
               }())) {
            sleepFor(st, milliseconds(10));
        }
        // Paced like every other poll: the detection's 20-frame baseline refresh and its point
        // smoothing count frames, and they only mean a known time at the poll rate.
        return true;
    }
    if (reply.empty()) {
        return false;
    }
    if (recorder_.recording()) {
        recorder_.append(reply);
    }
    std::string second;
    if (!cmds.second.empty()) {
        if (link_.SendCommand(cmds.second, 1, 1, 500)) {
            second = link_.replyText();
            if (second.empty()) {
                return false;
            }
        }
    }
    // The decoder must have taken the previous block before this one replaces it. Waiting
    // here rather than right after handing a block over spares a thread switch per poll; the
    // decoder has normally long taken it.
    if (!waitHandOver(blockCv_, st, [this] { return !newData_; })) {
        return false;
    }
    {
        std::lock_guard lock(handMutex_);
        latestBlock_ = std::move(latest);
        secondBlock_ = std::move(second);
        sixthByteGiven_ = cmds.bytes[5] != 0xFF;
        newData_ = true;
    }
    blockCv_.notify_all();
    return true;
}

void PollLoop::displayDecoder(std::stop_token st) {
    const auto wake = wakeOnStop(st);
    DecodedBlock out;
    while (running(st)) {
        if (!controls_.readEnabled.load()) {
            idle[1] = true;
            sleepFor(st, kIdleWait);
            continue;
        }
        if (!link_.port().isOpen() || !linkConnected_.load()) {
            sleepFor(st, kIdleWait);
            continue;
        }
        idle[1] = false;
        std::string latest;
        std::string second;
        bool sixth = false;
        {
            std::unique_lock lock(handMutex_);
            if (!blockCv_.wait_for(lock, kHandOverRecheck,
                                   [&] { return newData_ || st.stop_requested(); }) ||
                !newData_) {
                continue;
            }
            latest.swap(latestBlock_);
            second.swap(secondBlock_);
            sixth = sixthByteGiven_;
            newData_ = false;
        }
        blockCv_.notify_all();
        if (latest.empty() || latest[0] != '$') {
            continue;
        }
        link_.sink().messageBar(latest);

        const std::shared_ptr<const LiveHooks> held = liveHooks();
        const LiveHooks& hooks = *held;
        BlockObserver observer;
        {
            std::lock_guard lock(hooksMutex_);
            observer = observer_;
        }
        const ProtocolMode mode = link_.protocolMode();
        decodeBlock({latest, second, mode, controls_.integerView.load(), sixth}, out);
        const bool panelTest = hooks.panelTestVisible && hooks.panelTestVisible();
        if (!panelTest && mode != ProtocolMode::Keston) {
            for (int j = 0; j < out.byteCount; ++j) {
                link_.touchTable().setByte(static_cast<size_t>(j), out.bytes[j]);
            }
        }
        {
            std::lock_guard lock(decodedMutex_);
            decoded_ = out;
        }
        if (observer) {
            observer(out);
        }
        // Back-pressure: the graph feeder takes every set of values before the next.
        if (!waitHandOver(graphCv_, st, [this] { return !graphReady_; })) {
            break;
        }
        {
            std::lock_guard lock(handMutex_);
            graphCopy_ = out.graph;
            graphReady_ = true;
        }
        graphCv_.notify_all();
        if (!panelTest && mode != ProtocolMode::Keston && hooks.screenDrawVisible &&
            hooks.screenDrawVisible() && hooks.screenDrawRedraw) {
            hooks.screenDrawRedraw();
        }
    }
}

void PollLoop::graphFeeder(std::stop_token st) {
    const auto wake = wakeOnStop(st);
    while (running(st)) {
        if (!controls_.readEnabled.load()) {
            idle[2] = true;
            sleepFor(st, kIdleWait);
            continue;
        }
        if (!link_.port().isOpen() || !linkConnected_.load()) {
            sleepFor(st, kIdleWait);
            continue;
        }
        idle[2] = false;
        GraphValues values;
        {
            std::unique_lock lock(handMutex_);
            if (!graphCv_.wait_for(lock, kHandOverRecheck,
                                   [&] { return graphReady_ || st.stop_requested(); }) ||
                !graphReady_) {
                continue;
            }
            values = graphCopy_;
            graphReady_ = false;
        }
        graphCv_.notify_all();
        GraphSink sink;
        {
            std::lock_guard lock(hooksMutex_);
            sink = graphSink_;
        }
        if (sink) {
            sink(values);
        }
    }
}

} // namespace orvix
