/*
 * Runs the three-stage pipeline from target to graphs: the poll worker exchanges commands with the
 * link and queues reply blocks, the decoder drains them in batches, and the feeder passes the
 * resulting value sets to the graph sink. Both queues share handMutex_, and each has its own
 * condition variable, used in both directions: for new entries and for freed room. A full queue
 * makes the stage before it wait, so a slow sink holds back the decoder and in the end the
 * polling. One-shot commands travel beside this path under pendingMutex_ and take the place of a
 * poll. Callbacks are copied or snapshotted under hooksMutex_ and called without it.
 */
#include "core/live/PollLoop.h"
#include "core/base/Interruptible.h"
#include "core/link/BridgeCommands.h"
#include "core/live/PollCommand.h"

#include <algorithm>
#include <chrono>

namespace orvix {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr milliseconds kIdleWait{100};
constexpr milliseconds kNoReplyWait{100};
// How often a waiting stage looks at the "Read" box again.
constexpr milliseconds kHandOverRecheck{100};
constexpr int kPollTimeoutMs = 500;
// Up to this long the poll worker waits for its cycle's end right after sending, holding the
// link, so the reply it then finds waiting costs no wake-up of its own. Slower rates wait for
// the reply and pace without the link, which other senders may want meanwhile.
constexpr milliseconds kInFlightSleepLimit{50};

// Sleeps until `t` unless it has passed; false when stopped.
bool sleepTill(std::stop_token& st, Clock::time_point t) {
    return Clock::now() >= t ? !st.stop_requested() : sleepUntil(st, t);
}
constexpr uint32_t kDelay0On = 0x92;
constexpr uint32_t kDelay0Off = 0x91;
} // namespace

// The arguments are kept as references, so they must outlive this object.
PollLoop::PollLoop(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
                   Recorder& recorder, WorkerTable& workers, const std::atomic<bool>& linkConnected)
    : link_(link), settings_(settings), controls_(controls), recorder_(recorder), workers_(workers),
      linkConnected_(linkConnected) {}

void PollLoop::StartPollWorker() {
    // The worker's function captures this, so the worker must have ended before the PollLoop is
    // destroyed. The same holds for the other two.
    workers_.start(kSlotPollWorker, [this](std::stop_token st) { pollWorker(st); });
}
void PollLoop::StartDisplayDecoder() {
    workers_.start(kSlotDisplayDecoder, [this](std::stop_token st) { displayDecoder(st); });
}
void PollLoop::StartGraphFeeder() {
    workers_.start(kSlotGraphFeeder, [this](std::stop_token st) { graphFeeder(st); });
}
void PollLoop::stopWorkers() {
    // Relies on the feeder having the lowest of the three slots and the poll worker the highest.
    workers_.stopRange(kSlotGraphFeeder, kSlotPollWorker);
}

PendingTicket PollLoop::QueuePendingCommand(std::string command) {
    auto ticket = std::make_shared<PendingCommand>(std::move(command));
    std::lock_guard lock(pendingMutex_);
    // Marking the old ticket under the lock lets its holder learn that the command was replaced
    // and will not be sent.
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
    // sendPending sets Sent under this same mutex, so the answer is final: either the command is
    // still queued and is withdrawn here, or its fate was settled before.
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

// Drops the blocks not yet decoded; value sets already queued for the feeder stay. The notify lets
// a poll worker that was waiting for room go on.
void PollLoop::clearNewData() {
    {
        std::lock_guard lock(handMutex_);
        blocks_.clear();
    }
    blockCv_.notify_all();
}

void PollLoop::setFramePeriod(milliseconds period) {
    // At least 1 ms, so a zero or negative period cannot be stored. A long period fills the queue:
    // at 100 polls per second its 64 places last 640 ms, after which the poll worker waits for the
    // decoder.
    framePeriodMs_ = std::max<int64_t>(period.count(), 1);
}

// A flag goes up when its worker finds "Read" off, for the two later stages only once their queue
// is empty too. A lost connection alone does not raise it.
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
    // A worker holding the previous snapshot keeps it alive through its shared_ptr, so the old
    // hooks may still be called for a short while after this returns.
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
        // Two characters per dropped byte: shift 3 turns "$01020304" into "$04", taking at most
        // 2041 characters from position 7. From shift 1024 on, take is negative and only "$"
        // remains. Shift 0 or one out of range returns the reply unchanged.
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

// A stop_callback can be neither copied nor moved, so it is built right in the caller's variable.
// That variable must live as long as the worker waits, since its destruction unregisters the
// callback.
std::stop_callback<std::function<void()>> PollLoop::wakeOnStop(std::stop_token& st) {
    // Taking and releasing the mutex before the notify closes a gap: a worker that has just tested
    // its condition but does not sleep yet still holds the lock, so the notify cannot slip in
    // between and be lost.
    return std::stop_callback<std::function<void()>>(st, std::function<void()>([this] {
                                                         { std::lock_guard lock(handMutex_); }
                                                         blockCv_.notify_all();
                                                         graphCv_.notify_all();
                                                     }));
}

// The lock is released on return, so the caller locks again to push. The room it saw is still
// there, because each queue has a single pushing thread and the others only take entries out.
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
        // Marked Sent before the lock is released, so a withdrawal from now on reports that the
        // command went out. The exchange itself runs without the lock, and queueing a new command
        // need not wait for the reply.
        taken->state = PendingCommand::State::Sent;
    }
    // The unanswered count rises before the finished count, so whoever sees the exchange finished
    // and then reads the unanswered count finds this failure in it.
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
        // The clamp also keeps the division below from meeting zero. The division drops fractions:
        // 30 polls per second give a period of 33 ms.
        const int rate = std::clamp(controls_.pollRate.load(), 1, 100);
        const auto period = milliseconds(1000 / rate);
        // The cycle stays 1000 / rate ms including the exchange. A cycle that follows a paced
        // one starts at the previous cycle's end, so the wake-up latency of each wait does not
        // add up and 100 polls per second stay 100.
        const auto now = Clock::now();
        // With a 10 ms period and the last end at 1000, waking at 1002 still gives a cycle from
        // 1000 to 1010. When a full period or more has been lost, the cycle starts now, so missed
        // polls are not made up in a burst.
        const auto t0 = now - lastEnd < period ? lastEnd : now;
        const auto cycleEnd = t0 + period;
        bool pace = true;

        if (!controls_.readEnabled.load()) {
            idle[0] = true;
            sleepFor(st, kIdleWait);
        } else if (link_.port().isOpen() && linkConnected_.load()) {
            // A pending command uses up the cycle: no poll follows until the next one.
            if (!sendPending()) {
                idle[0] = false;
                const bool delay0 = settings_.i2cDelay0.load();
                // The select command goes out only when the setting differs from the value last
                // noted as applied, not in every cycle.
                if (delay0 != settings_.i2cDelay0Applied.load()) {
                    settings_.i2cDelay0Applied = delay0;
                    link_.SendCommand(cmdSelectDevice(delay0 ? kDelay0On : kDelay0Off), 0, 1, 2000);
                }
                const PollCommands cmds = BuildPollCommand(
                    controls_.readText(), link_.protocolMode(), settings_.slaveAddress.load(),
                    settings_.i2cReadByteCount.load());
                const BridgeLink::InFlight inFlight = [&] {
                    const auto until =
                        std::min(cycleEnd, Clock::now() + milliseconds(kPollTimeoutMs));
                    // At 100 polls per second the cycle's end is at most 10 ms away, so the wait
                    // happens here. At 10 per second about 100 ms are left and it is skipped.
                    if (until - Clock::now() <= kInFlightSleepLimit) {
                        sleepTill(st, until);
                    }
                };
                std::string reply;
                if (!link_.SendCommand(cmds.poll, 1, 1, kPollTimeoutMs, reply, inFlight)) {
                    sleepFor(st, kNoReplyWait);
                } else {
                    pace = pollCycle(st, cmds, std::move(reply));
                }
            }
        } else {
            sleepFor(st, kIdleWait);
        }
        if (pace) {
            sleepTill(st, cycleEnd);
            // The planned end is stored, not the real time, so a cycle that ran over by less than
            // a period shortens the next one and the average rate holds.
            lastEnd = cycleEnd;
        } else {
            // An unpaced cycle ended early, so the next is timed from the present moment.
            lastEnd = Clock::now();
        }
    }
}

} // namespace orvix

namespace orvix {

bool PollLoop::pollCycle(std::stop_token& st, const PollCommands& cmds, std::string reply) {
    ++txCount_;
    ++totalPolls_;
    // A binary frame being rewritten into reply text finishes before the block is taken.
    if (link_.replyState().converting.load(std::memory_order_acquire)) {
        // Also ends on a stop request, so a conversion that does not finish cannot keep the worker
        // alive.
        while (link_.replyState().converting.load(std::memory_order_acquire) && running(st)) {
            sleepFor(st, milliseconds(1));
        }
        reply = link_.replyText();
    } else if (link_.protocolMode() != ProtocolMode::Bit10 &&
               link_.protocolMode() != ProtocolMode::Bit7) {
        // The stream framers leave the frame in the reply buffer, not in the command's reply.
        reply = link_.replyText();
    }
    // Only the decoder and the panel test get the shifted text; the recorder below is given the
    // reply as it came.
    std::string latest = shiftedBlock(reply, controls_.shift.load());
    const bool sixth = cmds.bytes[5] != 0xFF;

    const std::shared_ptr<const LiveHooks> held = liveHooks();
    const LiveHooks& hooks = *held;
    if (hooks.panelTestVisible && hooks.panelTestVisible()) {
        // The block also stands in for the second reply here: this branch returns before the
        // second command would be sent, and before anything is recorded.
        if (!handOverBlock(st, latest, latest, sixth)) {
            return true;
        }
        if (hooks.handToPanelTest) {
            // Skips the leading "$"; the min keeps substr from throwing on an empty block.
            hooks.handToPanelTest(
                std::string_view(latest).substr(std::min<size_t>(1, latest.size())));
        }
        // A panel test hidden or closed meanwhile takes no more frames: stop waiting for it.
        while (running(st) && hooks.panelTestVisible() && hooks.panelTestBusy &&
               hooks.panelTestBusy()) {
            sleepFor(st, milliseconds(10));
        }
        // Paced like every other poll: the detection's 20-frame baseline refresh and its point
        // smoothing count frames, and they only mean a known time at the poll rate.
        return true;
    }
    if (reply.empty()) {
        // Nothing to decode, so the next cycle starts at once without pacing.
        return false;
    }
    if (recorder_.recording()) {
        recorder_.append(reply);
    }
    std::string second;
    if (!cmds.second.empty()) {
        if (link_.SendCommand(cmds.second, 1, 1, kPollTimeoutMs, second)) {
            // An answered but empty second reply ends the cycle before the block is queued. When
            // the command gets no answer, the block is handed on all the same.
            if (second.empty()) {
                return false;
            }
        }
    }
    handOverBlock(st, std::move(latest), std::move(second), sixth);
    return true;
}

bool PollLoop::handOverBlock(std::stop_token& st, std::string latest, std::string second,
                             bool sixth) {
    // Normally the decoder has long made room: the queue holds far more than a frame's polls.
    if (!waitHandOver(blockCv_, st, [this] { return blocks_.size() < kMaxQueued; })) {
        return false;
    }
    {
        std::lock_guard lock(handMutex_);
        blocks_.push_back({std::move(latest), std::move(second), sixth});
    }
    // Wakes the decoder only when it waits for a first block; one sleeping out its frame is not
    // waiting here.
    blockCv_.notify_all();
    return true;
}

void PollLoop::decodeOne(const QueuedBlock& block, const LiveHooks& hooks, DecodedBlock& out,
                         std::vector<GraphValues>& graphs) {
    // A text without the leading "$" is no block: it leaves the previous values standing and adds
    // no value set for the graphs.
    if (block.latest.empty() || block.latest[0] != '$') {
        return;
    }
    link_.sink().messageBar(block.latest);
    const ProtocolMode mode = link_.protocolMode();
    decodeBlock(
        {block.latest, block.second, mode, controls_.integerView.load(), block.sixthByteGiven},
        out);
    const bool panelTest = hooks.panelTestVisible && hooks.panelTestVisible();
    // The raw byte table is left alone while a panel test is visible and in Keston mode.
    if (!panelTest && mode != ProtocolMode::Keston) {
        for (int j = 0; j < out.byteCount; ++j) {
            link_.touchTable().setByte(static_cast<size_t>(j), out.bytes[j]);
        }
    }
    {
        // lastDecoded copies under the same mutex, so a caller on another thread gets one whole
        // block, not a mix of two.
        std::lock_guard lock(decodedMutex_);
        decoded_ = out;
    }
    BlockObserver observer;
    {
        std::lock_guard lock(hooksMutex_);
        // Copied out so the call runs without the lock: an observer may itself set a new observer
        // without a deadlock, and one just replaced may still get this block.
        observer = observer_;
    }
    if (observer) {
        observer(out);
    }
    graphs.push_back(out.graph);
}

void PollLoop::displayDecoder(std::stop_token st) {
    const auto wake = wakeOnStop(st);
    // Lives as long as the worker, which is how rows keep their last values between blocks. A
    // restarted decoder begins again with "0" texts and sequence 0.
    DecodedBlock out;
    std::deque<QueuedBlock> batch;
    std::vector<GraphValues> graphs;
    while (running(st)) {
        const bool reading = controls_.readEnabled.load();
        const bool connected = link_.port().isOpen() && linkConnected_.load();
        if (reading && connected) {
            idle[1] = false;
        }
        {
            std::unique_lock lock(handMutex_);
            // Blocks polled before "Read" went off are still shown; then the decoder rests.
            if (reading && connected) {
                blockCv_.wait_for(lock, kHandOverRecheck,
                                  [&] { return !blocks_.empty() || st.stop_requested(); });
            }
            // The batch is empty here, so the swap takes all waiting blocks and leaves an empty
            // queue, holding the lock only briefly.
            batch.swap(blocks_);
        }
        // A frame starts with its batch: at most one batch a frame, however the blocks come.
        const auto frameStart = Clock::now();
        if (!batch.empty()) {
            // The queue has just been emptied, so a poll worker waiting for room can go on while
            // this batch is decoded.
            blockCv_.notify_all();
        } else if (!reading || !connected) {
            if (!reading) {
                idle[1] = true;
            }
            sleepFor(st, kIdleWait);
            continue;
        } else {
            continue;
        }

        // One snapshot serves the whole batch; hooks set meanwhile take effect with the next.
        const std::shared_ptr<const LiveHooks> held = liveHooks();
        const LiveHooks& hooks = *held;
        graphs.clear();
        for (const QueuedBlock& block : batch) {
            if (!running(st)) {
                break;
            }
            decodeOne(block, hooks, out, graphs);
        }
        batch.clear();
        if (!graphs.empty()) {
            // Back-pressure: the feeder takes every set of values, in order.
            if (!waitHandOver(graphCv_, st,
                              [&] { return graphs_.size() + graphs.size() <= kMaxQueued; })) {
                break;
            }
            {
                std::lock_guard lock(handMutex_);
                graphs_.insert(graphs_.end(), graphs.begin(), graphs.end());
            }
            graphCv_.notify_all();
            const bool panelTest = hooks.panelTestVisible && hooks.panelTestVisible();
            if (!panelTest && link_.protocolMode() != ProtocolMode::Keston &&
                hooks.screenDrawVisible && hooks.screenDrawVisible() && hooks.screenDrawRedraw) {
                // Once per batch, after its last block, so several polls in a frame cost a single
                // redraw.
                hooks.screenDrawRedraw();
            }
        }
        // The rest of the frame: whatever is polled meanwhile waits for the next batch.
        sleepTill(st, frameStart + milliseconds(framePeriodMs_.load()));
    }
}

void PollLoop::graphFeeder(std::stop_token st) {
    const auto wake = wakeOnStop(st);
    std::deque<GraphValues> batch;
    while (running(st)) {
        const bool reading = controls_.readEnabled.load();
        const bool connected = link_.port().isOpen() && linkConnected_.load();
        if (reading && connected) {
            idle[2] = false;
        }
        {
            std::unique_lock lock(handMutex_);
            // Value sets decoded before "Read" went off still reach the graphs.
            if (reading && connected) {
                graphCv_.wait_for(lock, kHandOverRecheck,
                                  [&] { return !graphs_.empty() || st.stop_requested(); });
            }
            batch.swap(graphs_);
        }
        if (batch.empty()) {
            if (!reading || !connected) {
                if (!reading) {
                    idle[2] = true;
                }
                sleepFor(st, kIdleWait);
            }
            continue;
        }
        // Tells a decoder waiting for room that the queue is empty again, before the sink is
        // called.
        graphCv_.notify_all();
        GraphSink sink;
        {
            std::lock_guard lock(hooksMutex_);
            sink = graphSink_;
        }
        for (const GraphValues& values : batch) {
            if (!running(st)) {
                break;
            }
            // Without a sink the values are still taken and dropped, so the decoder does not stall
            // on a full queue.
            if (sink) {
                sink(values);
            }
        }
        batch.clear();
    }
}

} // namespace orvix
