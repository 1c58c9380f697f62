/*
 * Serves a simulated bridge on a pseudo-terminal from one thread. serve() reads the host's bytes,
 * has the Bridge split them into commands and execute them, and queues each reply with the time at
 * which its last byte would have left the wire. Stream frames share that queue; the loop writes
 * entries once they are due and otherwise sleeps in Pty::wait. start(), stop() and unplug() are
 * serialised by controlMutex_, and the last two reach the thread through an atomic flag followed
 * by a wake. logMutex_ guards the command log and the event notes.
 */
#include "sim/VirtualBridge.h"
#include "sim/panel/TruthLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/Bridge.h"
#include "sim/Pty.h"
#include "sim/UsbAdapter.h"
#include "sim/WireClock.h"

namespace orvix::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;
// Stream frames still waiting for the wire beyond this are not produced: a host that does not
// read must not make the bridge pile up data.
constexpr std::size_t kMaxQueuedFrames = 2;
constexpr double kMaxStreamRateHz = 10000;
// A fault unplug waits this long at most for the host to read the last reply.
constexpr std::chrono::milliseconds kUnplugReadLimit{1000};

// The constructor cannot report an error, so an unknown name gets the first model here and start()
// refuses it later.
const ChipModel& chipOrDefault(const std::string& name) {
    const ChipModel* chip = findChip(name);
    return chip ? *chip : kChipModels[0];
}

} // namespace

// opts_ is declared first and so initialised first; the other initialisers must read opts_, since
// the parameter has been moved from by then.
VirtualBridge::VirtualBridge(Options opts)
    : opts_(std::move(opts)), baud_(deviceBaud(opts_.device)), pty_(std::make_unique<Pty>()),
      target_(std::make_unique<Target>(chipOrDefault(opts_.chip), opts_.seed)),
      isp_(std::make_unique<IspTarget>(opts_.chip, opts_.seed)), log_(opts_.commandLogLimit) {
    isp_->setFaults(opts_.faults.isp);
    boot_ = std::make_unique<BootLoader>(*target_, *isp_);
    // Source and sink work on the same flash area, so the configuration the target loads and the
    // one it stores both live in the IspTarget. The raw pointer stays valid because isp_ is not
    // replaced after construction.
    target_->setConfigurationSource(
        [isp = isp_.get()] { return isp->flashBytes(kConfigAreaAddress, kConfigAreaSize); });
    target_->setConfigurationSink([isp = isp_.get()](std::span<const uint8_t> area) {
        isp->rewriteFlash(kConfigAreaAddress, area);
    });
    upgrade_ = std::make_unique<UpgradeMode>();
    upgrade_->setForcedStatus(opts_.faults.isp.upgradeStatus);
    upgrade_->setEventLog([this](const std::string& note) {
        {
            std::lock_guard lock(logMutex_);
            events_.push_back(note);
        }
        // Called after the lock is released, so the callback may itself call events() without
        // deadlocking.
        if (opts_.onEvent) {
            opts_.onEvent(note);
        }
    });
    target_->setPanel(opts_.panel);
}

VirtualBridge::~VirtualBridge() {
    // The thread uses the members directly, so it has to be joined before they are destroyed.
    stop();
}

const std::string& VirtualBridge::ttyPath() const {
    return ttyPath_;
}

const std::string& VirtualBridge::slavePath() const {
    return slavePath_;
}

// The options are checked before the pty is opened, and later failures close it again. started_ is
// set only on success and is not cleared afterwards, so a bridge that has been stopped cannot be
// started again.
bool VirtualBridge::start(std::string* error) {
    std::lock_guard lock(controlMutex_);
    auto fail = [&](std::string message) {
        if (error) {
            *error = std::move(message);
        }
        return false;
    };
    if (started_) {
        return fail("the virtual bridge was already started");
    }
    if (!findChip(opts_.chip)) {
        return fail("unknown chip model '" + opts_.chip + "'");
    }
    // Written as a negated range so that a NaN rate is refused too. The rate is ignored without a
    // stream.
    if (opts_.stream != StreamMode::None &&
        !(opts_.streamRateHz > 0 && opts_.streamRateHz <= kMaxStreamRateHz)) {
        return fail("stream rate must be above 0 and at most 10000 Hz");
    }
    // Tries the file now, while the caller can still be told; serve() opens it again and has no
    // way to return an error.
    if (opts_.panel.enabled && !opts_.truthPath.empty()) {
        std::FILE* f = std::fopen(opts_.truthPath.c_str(), "w");
        if (f == nullptr) {
            return fail("cannot write " + opts_.truthPath);
        }
        std::fclose(f);
    }
    std::string ptyError;
    if (!pty_->open(baud_, &ptyError)) {
        return fail(ptyError);
    }
    slavePath_ = pty_->slavePath();
    ttyPath_ = slavePath_;
    if (!opts_.linkPath.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so a dangling link to a pty that no longer exists is
        // still found.
        if (::lstat(opts_.linkPath.c_str(), &st) == 0) {
            // A link left behind by an earlier run is replaced; anything else is not ours.
            if (!S_ISLNK(st.st_mode) || ::unlink(opts_.linkPath.c_str()) != 0) {
                pty_->closeMaster();
                return fail(opts_.linkPath + " exists and is not a link that can be replaced");
            }
        }
        if (::symlink(slavePath_.c_str(), opts_.linkPath.c_str()) != 0) {
            // Taken before closeMaster(), which may change errno.
            const std::string reason = std::strerror(errno);
            pty_->closeMaster();
            return fail("cannot create " + opts_.linkPath + ": " + reason);
        }
        ttyPath_ = opts_.linkPath;
    }
    // Set before the thread starts, because that thread may be the one to call closeTty(), which
    // does nothing while this is false.
    ttyOpen_.store(true, std::memory_order_release);
    target_->setNoData(opts_.faults.noData);
    if (opts_.stream != StreamMode::None) {
        // Streaming targets run on their own; no bridge switches their supply.
        target_->applySupplyCode(kSupplyVdd3V);
    }
    started_ = true;
    // Started last: the thread reads the paths and options set up above without taking a lock.
    thread_ = std::thread([this] {
        // Replies leave when their last byte would have left the wire: wake on time rather than
        // within the kernel's default 50 us timer slack.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        serve();
    });
    ::pthread_setname_np(thread_.native_handle(), "orvix-sim");
    return true;
}

// The flag is set before the wake, otherwise the thread could wake, find nothing to do and sleep
// again. The tty is closed after the join, so it does not vanish under a running serve(). Must not
// be called from onEvent, which runs on the serving thread: that thread would be joining itself.
void VirtualBridge::stop() {
    std::lock_guard lock(controlMutex_);
    stopRequested_.store(true, std::memory_order_release);
    pty_->wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    closeTty();
}

void VirtualBridge::unplug() {
    std::lock_guard lock(controlMutex_);
    unplugRequested_.store(true, std::memory_order_release);
    pty_->wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    // A bridge that was never started has no tty to lose and is not marked as unplugged.
    if (started_) {
        closeTty();
        unplugged_.store(true, std::memory_order_release);
    }
}

void VirtualBridge::closeTty() {
    // The exchange lets only one call do the closing: after a fault unplug the serving thread has
    // done it already, and a later stop() returns here.
    if (!ttyOpen_.exchange(false)) {
        return;
    }
    pty_->closeMaster();
    if (!opts_.linkPath.empty()) {
        // Remove the link only while it still points at our slave.
        char target[256];
        // readlink adds no terminating zero, so the text is taken by its length; -1 for a missing
        // link fails the test below.
        const ssize_t n = ::readlink(opts_.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) {
            ::unlink(opts_.linkPath.c_str());
        }
    }
}

void VirtualBridge::log(const std::string& command) {
    std::lock_guard lock(logMutex_);
    log_.add(command);
}

std::vector<std::string> VirtualBridge::events() const {
    std::lock_guard lock(logMutex_);
    return events_;
}

std::vector<std::string> VirtualBridge::commandLog() const {
    std::lock_guard lock(logMutex_);
    return log_.all();
}

uint64_t VirtualBridge::commandLogMark() const {
    std::lock_guard lock(logMutex_);
    return log_.added();
}

std::vector<std::string> VirtualBridge::commandLogSince(uint64_t mark, bool* complete) const {
    std::lock_guard lock(logMutex_);
    return log_.since(mark, complete);
}

// Each round checks for a stop or unplug, writes what is due, produces at most one stream frame
// and only then waits. A step that changes the queue or asks for an unplug goes back to the top,
// so nothing due is slept over.
void VirtualBridge::serve() {
    Pty& pty = *pty_;
    Bridge bridge(*target_);
    bridge.setStreamMode(opts_.stream != StreamMode::None);
    bridge.setIsp(isp_.get());
    bridge.setBootLoader(boot_.get());
    bridge.setUpgrade(upgrade_.get());
    WireClock wire(baud_, opts_.wireDelay);
    FaultInjector faults(opts_.faults, opts_.seed);
    StreamSource source(*target_, opts_.stream);
    const bool streaming = opts_.stream != StreamMode::None;
    // Without a stream the rate was not checked and may be 0, so a dummy period of one second is
    // used. At 100 Hz the period is 10 ms.
    const auto framePeriod = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(streaming ? 1.0 / opts_.streamRateHz : 1.0));
    const auto replyDelay = std::chrono::milliseconds(opts_.faults.delayMs);
    const int unplugAfter = opts_.faults.unplugAfter;
    const auto epoch = Clock::now();
    TruthLog truth;
    const bool logTruth =
        opts_.panel.enabled && !opts_.truthPath.empty() && truth.open(opts_.truthPath, nullptr);

    // Runs before each frame and command so that the target answers from the touch state of that
    // moment. The clamp keeps a negative difference from becoming a huge unsigned time.
    auto syncModel = [&](Clock::time_point t) {
        if (opts_.liveModel) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - epoch);
            target_->setModelTime(static_cast<uint64_t>(std::max<int64_t>(0, ms.count())));
        }
    };
    // At a line rate other than the bridge's, what goes over the wire is noise.
    auto rateMismatch = [&] { return opts_.checkBaud && pty.hostBaud() != baud_; };

    struct Outgoing {
        Clock::time_point due; // when the last byte has left the wire
        std::vector<uint8_t> bytes;
        bool frame;
        bool unplugAfter; // the tty goes away once this is out
    };
    std::deque<Outgoing> out;
    std::size_t written = 0; // bytes of out.front() already handed over
    Clock::time_point nextFrame = Clock::now();
    std::vector<uint8_t> buf(kReadChunk);
    std::vector<FramedCommand> commands;
    bool unplugNow = false;

    const auto latencyTimer = std::chrono::milliseconds(opts_.latencyTimerMs);
    // Queues a message whose last byte leaves the bridge's UART at `due`. Behind an emulated USB
    // adapter it reaches the host in packets; nothing overtakes what is queued before it.
    auto enqueue = [&](Clock::time_point due, std::vector<uint8_t> bytes, bool frame, bool last) {
        // Works back from the end to when each byte arrived. At 57600 baud with a 16 ms timer, 100
        // bytes make packets of 62 and 38: the first is due 10.8 ms after the start, the second at
        // 26.9 ms, 16 ms after its first byte came in at 10.9 ms.
        const auto start = due - wire.wireTime(bytes.size());
        const auto packets = adapterPackets(
            bytes.size(), [&](std::size_t k) { return start + wire.wireTime(k + 1); },
            latencyTimer);
        // An empty message is queued all the same, or its unplug mark would be lost.
        if (packets.empty()) {
            out.push_back({due, std::move(bytes), frame, last});
            return;
        }
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const AdapterPacket& p = packets[i];
            // Keeps the queue sorted by due time; the write loop and the deadline look at the
            // front entry only.
            const auto at = out.empty() ? p.due : std::max(p.due, out.back().due);
            const bool whole = packets.size() == 1;
            // With several packets each gets a copy, since the later ones still need the source.
            // Only the final packet carries the unplug mark, so the whole reply goes out first.
            out.push_back({at,
                           whole ? std::move(bytes)
                                 : std::vector<uint8_t>(bytes.begin() + p.offset,
                                                        bytes.begin() + p.offset + p.length),
                           frame, last && i + 1 == packets.size()});
        }
    };

    auto dropQueue = [&] {
        for (const auto& o : out) {
            // An unplug that hung on a discarded reply still has to happen.
            unplugNow = unplugNow || o.unplugAfter;
        }
        out.clear();
        written = 0;
    };

    while (!stopRequested_.load(std::memory_order_acquire)) {
        if (unplugNow || unplugRequested_.load(std::memory_order_acquire)) {
            // Only the fault lets the host read the last reply first; unplug() cuts it off at
            // once.
            if (unplugNow) {
                pty.waitHostRead(kUnplugReadLimit);
            }
            closeTty();
            unplugged_.store(true, std::memory_order_release);
            return;
        }
        const auto now = Clock::now();

        bool blocked = false;
        while (!out.empty() && out.front().due <= now && pty.hostPresent()) {
            Outgoing& o = out.front();
            const long n = pty.write(o.bytes.data() + written, o.bytes.size() - written);
            if (n < 0) {
                break; // the host has gone; the next wait says so
            }
            // The pty may take only part of a message. The rest stays at the front, and blocked
            // makes the wait below watch for room to write.
            written += static_cast<std::size_t>(n);
            if (written < o.bytes.size()) {
                blocked = true;
                break;
            }
            unplugNow = o.unplugAfter;
            out.pop_front();
            written = 0;
            if (unplugNow) {
                break;
            }
        }
        if (unplugNow) {
            continue;
        }

        if (streaming && pty.hostPresent() && now >= nextFrame) {
            const auto queued = static_cast<std::size_t>(
                std::count_if(out.begin(), out.end(), [](const Outgoing& o) { return o.frame; }));
            if (!blocked && queued < kMaxQueuedFrames) {
                syncModel(now);
                const bool spoil = opts_.stream != StreamMode::Uart && faults.frameErrorNow();
                std::vector<uint8_t> frame = source.nextFrame(spoil, faults.rng());
                if (rateMismatch()) {
                    for (auto& b : frame) {
                        b = static_cast<uint8_t>(faults.rng().next());
                    }
                }
                // A dropped frame is not passed to transmit(), so it takes up no wire time.
                if (!faults.dropNow()) {
                    const auto due = wire.transmit(now, frame.size());
                    enqueue(due, std::move(frame), true, false);
                }
            }
            // Counted from the planned time, not from now, so small delays in waking do not add
            // up. It advances even when the frame was held back.
            nextFrame += framePeriod;
            if (nextFrame <= now) {
                nextFrame = now + framePeriod; // after a stall, keep the rate instead of bursting
            }
            continue;
        }

        std::optional<Clock::time_point> deadline;
        // While blocked, the front entry is already overdue; using its time as the deadline would
        // make the wait return at once, over and over.
        if (!out.empty() && !blocked) {
            deadline = out.front().due;
        }
        if (streaming && (!deadline || nextFrame < *deadline)) {
            deadline = nextFrame;
        }

        switch (pty.wait(deadline, blocked)) {
        case Pty::Event::HostGone:
            // Replies meant for the host that left must not reach the next one.
            dropQueue();
            bridge.reset();
            break;
        case Pty::Event::HostBack:
            // Wire time booked in the last session must not delay the new host.
            wire.reset(Clock::now());
            nextFrame = Clock::now();
            break;
        case Pty::Event::Readable: {
            const long n = pty.read(buf.data(), buf.size());
            if (n < 0) {
                pty.hostGone();
                dropQueue();
                bridge.reset();
                break;
            }
            if (n == 0) {
                break;
            }
            const auto arrival = Clock::now();
            const auto count = static_cast<std::size_t>(n);
            // receivedAt() counts from the start set here. Each way out of this chunk's handling
            // passes endChunk(), so that the next chunk queues behind these bytes.
            wire.beginChunk(arrival);
            if (rateMismatch()) {
                wire.endChunk(count); // the bridge's UART made nothing of these bytes
                break;
            }
            commands.clear();
            bridge.feed(std::span(buf.data(), count), commands);
            for (const auto& c : commands) {
                log(c.text);
                syncModel(arrival);
                std::optional<std::string> reply = bridge.execute(c.text);
                if (logTruth && reply) {
                    truth.record(target_->panelScan(), target_->panelTruth());
                }
                // Counted before any fault is applied, so a command whose reply gets lost counts
                // as well.
                const uint64_t served = served_.fetch_add(1, std::memory_order_acq_rel) + 1;
                if (unplugAfter == 0) {
                    unplugNow = true; // not even the first command is answered
                    break;
                }
                // With unplugAfter at 3, the third command makes served 3 and its reply is the
                // last. A negative value turns the fault off.
                const bool last = unplugAfter > 0 && served >= static_cast<uint64_t>(unplugAfter);
                if (reply && !faults.dropNow()) {
                    // Done before the size is taken, so the wire time matches the bytes really
                    // sent.
                    faults.maybeCorrupt(*reply);
                    // A prefix test: with delayOn set, only commands that begin with it are
                    // delayed.
                    const bool delayed =
                        opts_.faults.delayOn.empty() || c.text.rfind(opts_.faults.delayOn, 0) == 0;
                    // The reply can start once the command's last byte is in, not when the pty
                    // delivered the chunk. If c.end is 6, that is byte 5, six byte times after the
                    // chunk's start: about 1.04 ms at 57600 baud.
                    const auto ready = wire.receivedAt(c.end - 1) +
                                       (delayed ? replyDelay : Clock::duration::zero()) +
                                       bridge.lastReplyDelay();
                    const auto due = wire.transmit(ready, reply->size());
                    enqueue(due, {reply->begin(), reply->end()}, false, last);
                } else if (last) {
                    // No reply will carry the mark, so the unplug is asked for directly.
                    unplugNow = true;
                }
                if (last) {
                    break; // nothing after it is answered
                }
            }
            wire.endChunk(count);
            if (!pty.hostPresent()) {
                // Bytes left behind by a host that has already gone: carried out, not answered.
                dropQueue();
                bridge.reset();
            }
            break;
        }
        case Pty::Event::Woken:
        case Pty::Event::Writable:
        case Pty::Event::Timeout:
            break;
        }
    }
}

} // namespace orvix::sim
