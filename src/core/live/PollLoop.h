#pragma once
// The three polling workers of a connection: the poll worker (slot 2) reads a block of target
// memory per cycle, the display decoder (slot 1) turns it into channel values, and the graph
// feeder (slot 0) hands each set of 64 values to the graphs. A stage never overwrites a block
// the next stage has not taken: blocks and value sets wait in order in a bounded queue.
//
// Nobody looks at the panel or the charts more often than once a display frame, so the decoder
// runs once a frame over every block that arrived since, and wakes the feeder once for all of
// their value sets. At 100 polls a second that spares two thread wake-ups on most polls.
#include "core/base/RuntimeSettings.h"
#include "core/base/WorkerTable.h"
#include "core/link/BridgeLink.h"
#include "core/live/DisplayDecoder.h"
#include "core/live/LiveControls.h"
#include "core/live/Recorder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace orvix {

// One poll's block on its way to the decoder.
struct QueuedBlock {
    std::string latest;
    std::string second;
    bool sixthByteGiven = false;
};

// Front-end windows the loop consults; every member may be empty.
struct LiveHooks {
    std::function<bool()> panelTestVisible;
    std::function<bool()> panelTestBusy;
    std::function<void(std::string_view)> handToPanelTest; // block from its second character
    std::function<bool()> screenDrawVisible;
    std::function<void()> screenDrawRedraw;
};

using GraphValues = std::array<uint32_t, kGraphValues>;

// A one-shot command queued for the poll worker, and what became of it: taken by the poll worker
// for sending, or withdrawn (by its queuer, by a newer command, or by the start or end of a
// connection) and then never sent.
struct PendingCommand {
    enum class State : uint8_t { Queued, Sent, Withdrawn };
    explicit PendingCommand(std::string text) : command(std::move(text)) {}
    const std::string command;
    std::atomic<State> state{State::Queued};
};
using PendingTicket = std::shared_ptr<PendingCommand>;

class PollLoop {
public:
    // Called on the decoder thread after each block; keep it short (copy and post).
    using BlockObserver = std::function<void(const DecodedBlock&)>;
    // The graph panel's add-values operation, called on the graph feeder thread.
    using GraphSink = std::function<void(const GraphValues&)>;

    PollLoop(BridgeLink& link, RuntimeSettings& settings, LiveControls& controls,
             Recorder& recorder, WorkerTable& workers, const std::atomic<bool>& linkConnected);

    void StartPollWorker();
    void StartDisplayDecoder();
    void StartGraphFeeder();
    void stopWorkers();

    // A one-shot command sent at the start of the next cycle. It replaces a command still queued
    // (which is withdrawn); an empty command only withdraws. The ticket tells what became of it.
    PendingTicket QueuePendingCommand(std::string command);
    std::string pendingCommand() const;
    // Takes the command back unless the poll worker has taken it already. True when it will
    // never be sent (withdrawn now or before), false when it went to the link.
    bool WithdrawPendingCommand(const PendingTicket& ticket);
    // Withdraws whatever is queued: the connection does so when it starts and when it ends, so
    // a command is only ever sent by the connection it was queued under.
    void WithdrawPendingCommands();
    // Pending commands sent that got no reply, so a tool that hands its writes to the loop can
    // tell a write that was answered from one that vanished.
    uint64_t pendingUnanswered() const { return pendingUnanswered_.load(); }
    // Pending commands whose exchange is over, answered or not.
    uint64_t pendingFinished() const { return pendingFinished_.load(); }

    // Successful polls since the last call (the status line shows and resets it).
    int takeTxCount() { return txCount_.exchange(0); }
    uint64_t totalPolls() const { return totalPolls_.load(); }
    void clearNewData();

    // How often the decoder and the feeder run while blocks arrive: a display frame, or what the
    // front end draws at. Taken at the decoder's next frame.
    static constexpr std::chrono::milliseconds kDefaultFramePeriod{33};
    void setFramePeriod(std::chrono::milliseconds period);
    // Blocks (and value sets) a stage may have waiting before the stage ahead of it waits.
    static constexpr size_t kMaxQueued = 64;

    std::array<std::atomic<bool>, 3> idle{}; // poll worker, display decoder, graph feeder
    bool anyIdle() const;

    void setBlockObserver(BlockObserver fn);
    void setGraphSink(GraphSink fn);
    void setHooks(LiveHooks hooks);
    DecodedBlock lastDecoded() const;

    // Applies the shift to a reply: '$' followed by the text after `shift` data bytes.
    static std::string shiftedBlock(std::string_view reply, int shift);

private:
    void pollWorker(std::stop_token st);
    void displayDecoder(std::stop_token st);
    void graphFeeder(std::stop_token st);
    bool running(const std::stop_token& st) const;
    std::shared_ptr<const LiveHooks> liveHooks() const;
    // Waits on the hand-over cv until pred holds; false when stopped.
    template <class Pred>
    bool waitHandOver(std::condition_variable& cv, std::stop_token& st, Pred pred);
    // Wakes every hand-over wait of the worker that owns `st` when it is asked to stop.
    std::stop_callback<std::function<void()>> wakeOnStop(std::stop_token& st);
    // Sends the pending command if there is one; true when it did.
    bool sendPending();
    // Steps after a successful poll; returns false when the next cycle starts at once.
    bool pollCycle(std::stop_token& st, const struct PollCommands& cmds, std::string reply);
    // Queues a block for the decoder, waiting while the queue is full; false when stopped.
    bool handOverBlock(std::stop_token& st, std::string latest, std::string second, bool sixth);
    // Decodes one block and passes it on (panel, raw byte table, observer, graph values).
    void decodeOne(const QueuedBlock& block, const LiveHooks& hooks, DecodedBlock& out,
                   std::vector<GraphValues>& graphs);

    BridgeLink& link_;
    RuntimeSettings& settings_;
    LiveControls& controls_;
    Recorder& recorder_;
    WorkerTable& workers_;
    const std::atomic<bool>& linkConnected_;

    mutable std::mutex pendingMutex_;
    PendingTicket pending_;
    std::atomic<uint64_t> pendingUnanswered_{0};
    std::atomic<uint64_t> pendingFinished_{0};

    // Hand-over state, guarded by handMutex_.
    mutable std::mutex handMutex_;
    // One condition per hand-over, so a stage is woken only by the stage it waits for.
    // Plain condition variables (a stop request wakes them through a stop_callback): the
    // stop-token variant notifies under an internal lock, which costs every hand-over an extra
    // wake-up. A stage that sleeps out its frame does so elsewhere, so handing it a block then
    // wakes nobody.
    std::condition_variable blockCv_; // poll worker <-> display decoder (blocks_)
    std::condition_variable graphCv_; // display decoder <-> graph feeder (graphs_)
    std::deque<QueuedBlock> blocks_;
    std::deque<GraphValues> graphs_;
    std::atomic<int64_t> framePeriodMs_{kDefaultFramePeriod.count()};

    mutable std::mutex decodedMutex_;
    DecodedBlock decoded_;

    mutable std::mutex hooksMutex_;
    BlockObserver observer_;
    GraphSink graphSink_;
    // Replaced whole, so a worker takes a snapshot per block without copying the functions.
    std::shared_ptr<const LiveHooks> hooks_ = std::make_shared<const LiveHooks>();

    std::atomic<int> txCount_{0};
    std::atomic<uint64_t> totalPolls_{0};
};

} // namespace orvix
