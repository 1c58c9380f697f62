/*
 * Carries bootloader register reads and writes over the bridge and feeds HEX files along the same
 * path. Callers and the feeder thread put ready command texts into two slots, one for a read and
 * one for a write. The worker thread copies a filled slot, runs the exchange without the lock,
 * then stores the outcome and empties the slot in one locked step. mutex_ guards slots, outcomes,
 * texts and link state, and changed_ announces their changes. The feeder sends nothing itself, so
 * the worker has to be started first; it queues a request and waits for the slots to empty.
 */
#include "core/flash/BootloaderTester.h"

#include "core/base/Interruptible.h"
#include "core/flash/FlashImage.h"
#include "core/flash/HexRecordLine.h"
#include "core/flash/HexText.h"
#include "core/flash/HexWriteTool.h"
#include "core/link/BridgeCommands.h"
#include "core/live/PollCommand.h"
#include "core/util/Format.h"
#include "core/util/InputFile.h"

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPass{10};
constexpr int kSpinnerSlash = 10;
constexpr int kSpinnerDash = 20;
constexpr int kRequestTimeoutMs = 500;
constexpr uint32_t kSevenBitReadCount = 1;
constexpr size_t kValueOffset = 1;
constexpr uint8_t kAnyDevice = 255;
// A line whose request got no reply is asked again after this long.
constexpr milliseconds kRequestWait{2000};
// The ending of the bridge's refusal ("$NACK#ER": no chip answered on that slave address).
constexpr std::string_view kRefusedEnding = "#ER";

// The size test has to come first: for a two-character reply the subtraction would wrap around and
// substr() would throw.
bool refusedReply(std::string_view reply) {
    return reply.size() >= kRefusedEnding.size() &&
           reply.substr(reply.size() - kRefusedEnding.size()) == kRefusedEnding;
}

// A read reply carries the value as two hexadecimal digits right after the '$'.
bool holdsValue(std::string_view reply) {
    // At least three characters are needed before both digits may be indexed. "$a5#OK" passes with
    // the digits 'a' and '5', while "$NACK#ER" fails at once because 'N' is no hexadecimal digit.
    return reply.size() > kValueOffset + 1 && hextext::digit(reply[kValueOffset]) >= 0 &&
           hextext::digit(reply[kValueOffset + 1]) >= 0;
}

} // namespace

std::optional<std::string> bootReadCommand(ProtocolMode mode, uint8_t slave, uint8_t reg) {
    if (mode == ProtocolMode::Bit10) {
        return cmdRead10(slave, reg, 0xFF, 0xFF, 0xFF);
    }
    // The 7BIT command has no room for an address, so slave and reg are ignored in this mode.
    if (mode == ProtocolMode::Bit7) {
        return cmdRead7(kSevenBitReadCount);
    }
    return std::nullopt;
}

std::optional<std::string> bootWriteCommand(ProtocolMode mode, uint8_t slave, uint8_t reg,
                                            uint8_t value) {
    if (mode != ProtocolMode::Bit10) {
        return std::nullopt;
    }
    // Each field is padded to four lower-case hexadecimal digits: slave 0xC8, register 0xC1 and
    // value 0x81 begin the command as "$ZQ10wbit,00c8,00c1,0081,". The two fields after the value
    // are fixed fillers.
    return strFormat("$ZQ10wbit,%4.4x,%4.4x,%4.4x,%4.4x,%4.4x#OK", slave, reg, value,
                     kRegisterWriteUnusedField, kRegisterWriteUnusedField);
}

// Without a colon the whole text is taken as digits. ":1010" gives the bytes 0x10 and 0x10, and a
// last digit without a partner is dropped. Exactly 40 bytes are accepted; the limit strikes when a
// 41st pair is found. An empty vector is a valid result here, and the caller has to refuse it.
std::optional<std::vector<uint8_t>> parseSendData(std::string_view text) {
    const size_t colon = text.find(':');
    const std::string_view body = colon == std::string_view::npos ? text : text.substr(colon + 1);
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k + 1 < body.size(); k += 2) {
        if (bytes.size() == kSendDataMaxBytes) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(HexPairValue(body, k)));
    }
    return bytes;
}

std::optional<uint8_t> bootField(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    // All characters are read, then only the low byte is kept, so "1C8" gives 0xC8 just as "C8"
    // does.
    hextext::Cursor cur(text);
    return static_cast<uint8_t>(cur.field(text.size()) & 0xFF);
}

// A record is its data plus five bytes: count, two address bytes, type and checksum. A line with
// 16 data bytes therefore takes 21 bytes of the buffer, and 35 data bytes are the most that fit
// into 40.
bool isFeedableRecord(std::string_view line) {
    const auto record = parseHexRecord(line);
    return record && record->length + 5u <= kSendDataMaxBytes;
}

namespace {

// The record lines of a feed file, each with its 1-based line number; empty lines are left out.
struct FeedLine {
    uint32_t number;
    std::string text;
    size_t end; // characters of the file up to and including this line
};

std::vector<FeedLine> feedLines(std::string_view text) {
    std::vector<FeedLine> lines;
    uint32_t number = 0;
    const size_t size = text.size();
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string line;
        for (char c : text.substr(0, end)) {
            if (c != '\r') {
                line.push_back(c);
            }
        }
        // Without a final newline the rest becomes empty, which ends the loop after this last
        // line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty()) {
            lines.push_back({number, std::move(line), size - text.size()});
        }
    }
    return lines;
}

} // namespace

uint32_t firstUnfeedableLine(std::string_view text) {
    for (const FeedLine& l : feedLines(text)) {
        if (!isFeedableRecord(l.text)) {
            return l.number;
        }
    }
    return 0;
}

BootloaderTester::BootloaderTester(BridgeLink& link, IspPort& port, UiSink& ui,
                                   BootloaderView& view, WorkerTable& workers, ModeFn mode)
    : link_(link), port_(port), ui_(ui), view_(view), mode_(std::move(mode)),
      worker_(workers, kSlotBootloader), feeder_(workers, kSlotBootloaderFeeder) {}

// Both threads use this object's members, so they must be joined before any member goes away. If
// they have not ended within a second, the reply flag is raised by hand to release an exchange
// that still waits for its answer.
BootloaderTester::~BootloaderTester() {
    stop();
    if (!waitStopped(milliseconds(1000))) {
        link_.replyState().setFlag(kReplyComplete);
    }
    feeder_.join();
    worker_.join();
}

// Refuses while the worker runs or another tool holds the link. The slots are emptied and the link
// state set back before the launch, so that waitLinkChecked() called right after start() cannot
// return the result of an earlier run.
bool BootloaderTester::start() {
    if (running() || link_.toolHold.held()) {
        return false;
    }
    view_.status(kStatusBootStart);
    view_.progress(0);
    {
        std::lock_guard lock(mutex_);
        read_ = {};
        write_ = {};
        linkState_ = TesterLink::Starting;
    }
    return launchHoldingLink(worker_, link_, endConnection_,
                             [this](std::stop_token st, LinkHold::Scope&) { runWorker(st); });
}

void BootloaderTester::stop() {
    feeder_.stop();
    worker_.stop();
    changed_.notify_all();
}

// The two waits share one limit: when the feeder needs 300 ms of 1000 ms, the worker gets the
// remaining 700 ms. The worker is queried even if the feeder used up everything, with a wait of
// zero.
bool BootloaderTester::waitStopped(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const bool fed = feeder_.waitIdle(limit);
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return worker_.waitIdle(std::max(left, milliseconds(0))) && fed;
}

bool BootloaderTester::requestRead(std::string_view slave, std::string_view reg) {
    const auto s = bootField(slave);
    const auto r = bootField(reg);
    if (!s || !r) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (read_.set) {
        return false;
    }
    // The old value goes away as soon as a new read is asked for, so an empty value afterwards
    // means that this read brought none; feed() depends on that. The view and mode_ are called
    // here with mutex_ held, so neither may call back into a method that locks it.
    value_.clear();
    view_.valueField({});
    const auto cmd = bootReadCommand(mode_ ? mode_() : ProtocolMode::Bit10, *s, *r);
    if (!cmd) {
        return false;
    }
    read_ = {true, *cmd, {}, {}};
    changed_.notify_all();
    return true;
}

// Reads and writes have separate slots, so one of each can be pending together; the worker then
// serves the write first.
bool BootloaderTester::requestWrite(std::string_view slave, std::string_view reg,
                                    std::string_view value) {
    const auto s = bootField(slave);
    const auto r = bootField(reg);
    const auto v = bootField(value);
    if (!s || !r || !v) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (write_.set) {
        return false;
    }
    const auto cmd = bootWriteCommand(mode_ ? mode_() : ProtocolMode::Bit10, *s, *r, *v);
    if (!cmd) {
        return false;
    }
    write_ = {true, *cmd, {}, {}};
    changed_.notify_all();
    return true;
}

bool BootloaderTester::requestSendData(std::string_view slave, std::string_view reg,
                                       std::string_view line) {
    const auto s = bootField(slave);
    const auto r = bootField(reg);
    if (!s || !r) {
        return false;
    }
    const auto bytes = parseSendData(line);
    if (bytes && bytes->empty()) {
        return false;
    }
    if (!bytes) {
        // The bootloader's record buffer holds 40 bytes: a longer line would be cut, and the
        // cut record then written as if whole.
        ui_.messageBox(kMsgSendDataTooLong, MessageButtons::Ok);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (write_.set) {
        return false;
    }
    const ProtocolMode mode = mode_ ? mode_() : ProtocolMode::Bit10;
    Pending w{true, {}, {}, *bytes};
    // All commands are built before the slot is touched. In a mode without register writes the
    // method returns with nothing queued, not even a part of the line.
    for (uint8_t b : *bytes) {
        const auto cmd = bootWriteCommand(mode, *s, *r, b);
        if (!cmd) {
            return false;
        }
        w.perByte.push_back(*cmd);
    }
    // The worker wakes early only for a slot whose command is not empty, and pendingWriteCommand()
    // shows this text. The first byte's command stands for the whole line; serveWrite() sends from
    // perByte.
    w.command = w.perByte.empty() ? std::string() : w.perByte.front();
    write_ = std::move(w);
    changed_.notify_all();
    return true;
}

RequestOutcome BootloaderTester::lastRead() const {
    std::lock_guard lock(mutex_);
    return lastRead_;
}

RequestOutcome BootloaderTester::lastWrite() const {
    std::lock_guard lock(mutex_);
    return lastWrite_;
}

TesterLink BootloaderTester::waitLinkChecked(milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return linkState_ != TesterLink::Starting; });
    return linkState_;
}

bool BootloaderTester::readPending() const {
    std::lock_guard lock(mutex_);
    return read_.set;
}

bool BootloaderTester::writePending() const {
    std::lock_guard lock(mutex_);
    return write_.set;
}

// True means that both slots are empty, which the end of the worker also brings about. lastRead()
// and lastWrite() tell whether a request was served or ended as Stopped.
bool BootloaderTester::waitIdleRequests(milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !read_.set && !write_.set; });
}

std::string BootloaderTester::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

std::string BootloaderTester::resultText() const {
    std::lock_guard lock(mutex_);
    return result_;
}

std::string BootloaderTester::pendingReadCommand() const {
    std::lock_guard lock(mutex_);
    return read_.set ? read_.command : std::string();
}

std::string BootloaderTester::pendingWriteCommand() const {
    std::lock_guard lock(mutex_);
    return write_.set ? write_.command : std::string();
}

FeedOutcome BootloaderTester::feedOutcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

BootloaderTester::Figures BootloaderTester::figures() const {
    std::lock_guard lock(mutex_);
    return figures_;
}

void BootloaderTester::setResult(std::string text) {
    std::lock_guard lock(mutex_);
    result_ = std::move(text);
}

// The lock is taken after the reply or timeout, so callers can queue requests and read state while
// the bridge is busy. An unanswered command still counts in commands and bytesOut. The figures add
// up over several starts.
bool BootloaderTester::exchange(const std::string& cmd) {
    const bool ok = sendAnswered(link_, cmd, 0, 1, kRequestTimeoutMs);
    std::lock_guard lock(mutex_);
    ++figures_.commands;
    figures_.bytesOut += cmd.size();
    if (ok) {
        figures_.bytesIn += link_.replyText().size();
    }
    return ok;
}

RequestOutcome BootloaderTester::judged(const std::string& cmd) {
    if (!exchange(cmd)) {
        return RequestOutcome::NoReply;
    }
    return refusedReply(link_.replyText()) ? RequestOutcome::Refused : RequestOutcome::Ok;
}

// Takes the refusal text from the link's current reply, so it has to be called before the next
// exchange replaces that reply.
std::string BootloaderTester::writeFailText(RequestOutcome out) const {
    return out == RequestOutcome::NoReply
               ? std::string(kResultWriteNoReply)
               : strFormat(kResultWriteRefused, link_.replyText().c_str());
}

// A request without perByte is a plain register write with one exchange. A SEND DATA line needs
// one exchange per byte, and each must be answered without refusal for the result to be Ok.
RequestOutcome BootloaderTester::serveWrite(std::stop_token stop, const Pending& w) {
    if (w.perByte.empty()) {
        const RequestOutcome out = judged(w.command);
        setResult(out == RequestOutcome::Ok ? std::string(kResultWriteOk) : writeFailText(out));
        return out;
    }
    std::string sent;
    for (size_t k = 0; k < w.perByte.size(); ++k) {
        // A Stop between two bytes ends the line here, before the next request goes out.
        if (stop.stop_requested()) {
            return RequestOutcome::Stopped;
        }
        const RequestOutcome one = judged(w.perByte[k]);
        if (one != RequestOutcome::Ok) {
            // The record is broken from here on: the rest of its bytes would only fill the
            // bootloader's buffer with a record it must refuse.
            setResult(writeFailText(one));
            return one;
        }
        // The result text grows with each accepted byte, for example " 10 10 00" after three, and
        // stays at that point when a Stop cuts the line short.
        sent += strFormat(" %2.2x", w.bytes[k]);
        setResult(sent);
    }
    return RequestOutcome::Ok;
}

RequestOutcome BootloaderTester::serveRead(const Pending& r) {
    if (!exchange(r.command)) {
        setResult(kResultReadNoReply);
        return RequestOutcome::NoReply;
    }
    // The reply is copied once, so the checks, the message and the value all come from the same
    // text.
    const std::string reply = link_.replyText();
    if (refusedReply(reply) || !holdsValue(reply)) {
        setResult(strFormat(kResultReadRefused, reply.c_str()));
        return RequestOutcome::Refused;
    }
    const std::string text = strFormat("%02x", HexPairValue(reply, kValueOffset));
    {
        // The value is stored before the worker empties the read slot. A waiter that sees the slot
        // empty therefore finds the new value in place.
        std::lock_guard lock(mutex_);
        value_ = text;
        result_ = kResultReadOk;
    }
    view_.valueField(text);
    return RequestOutcome::Ok;
}

void BootloaderTester::runWorker(std::stop_token stop) {
    view_.runningChanged(true);
    {
        std::lock_guard lock(mutex_);
        linkState_ = TesterLink::Starting;
        lastRead_ = RequestOutcome::None;
        lastWrite_ = RequestOutcome::None;
    }
    // The loop runs whatever these give, as the window always has; a caller that must know
    // (the command line) asks waitLinkChecked().
    const bool opened = port_.OpenBridgePort();
    const bool selected =
        opened && port_.SelectDevice([this](const std::string& t) { view_.status(t); }, kModeVdd3V,
                                     kAnyDevice);
    {
        std::lock_guard lock(mutex_);
        linkState_ = selected && link_.portUsable() ? TesterLink::Ready : TesterLink::Failed;
    }
    changed_.notify_all();
    int pass = 0;
    std::string spinner;
    std::string shown;
    std::stop_callback wake(stop, [this] { changed_.notify_all(); });
    while (!stop.stop_requested()) {
        Pending w;
        Pending r;
        {
            // Sleeps until a request arrives, a stop is asked for or 10 ms pass; the timeout keeps
            // the spinner moving while nothing is queued. The slots are copied and not emptied, so
            // a second request of the same kind is refused until the first has its outcome.
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, stop, kPass, [this] {
                return (write_.set && !write_.command.empty()) ||
                       (read_.set && !read_.command.empty());
            });
            if (write_.set) {
                w = write_;
            }
            if (read_.set) {
                r = read_;
            }
        }
        if (stop.stop_requested()) {
            break;
        }
        // The sign changes to "/" on the 10th pass and to "-" on the 20th, where the count starts
        // again. Idle passes last about 10 ms, so it flips roughly every 100 ms.
        if (++pass == kSpinnerSlash) {
            spinner = "/";
        } else if (pass >= kSpinnerDash) {
            spinner = "-";
            pass = 0;
        }
        if (w.set) {
            const RequestOutcome out = serveWrite(stop, w);
            // Outcome and empty slot appear under one lock. Were the slot emptied first, a waiter
            // could wake and take the outcome of an earlier write for this one.
            std::lock_guard lock(mutex_);
            lastWrite_ = out;
            write_ = {};
            changed_.notify_all();
        }
        // A Stop that came during the write ends the worker before the read goes out.
        if (r.set && !stop.stop_requested()) {
            const RequestOutcome out = serveRead(r);
            std::lock_guard lock(mutex_);
            lastRead_ = out;
            read_ = {};
            changed_.notify_all();
        }
        const std::string line = spinner + resultText();
        // The view hears of a status only when the text differs from the last one shown, not on
        // every pass.
        if (line != shown) {
            view_.status(line);
            shown = line;
        }
    }
    port_.Close();
    {
        std::lock_guard lock(mutex_);
        // Requests still queued were never served: no earlier outcome may stand for them.
        if (read_.set) {
            lastRead_ = RequestOutcome::Stopped;
        }
        if (write_.set) {
            lastWrite_ = RequestOutcome::Stopped;
        }
        // Emptying the slots releases everyone who waits for them; without it they would wait for
        // a worker that no longer serves.
        read_ = {};
        write_ = {};
    }
    changed_.notify_all();
    view_.status(kStatusBootStop);
    view_.progress(0);
    view_.runningChanged(false);
}

// Path and slave are moved into the task because it outlives this call. The outcome is stored
// before feedingChanged(false), so a view that asks feedOutcome() in that callback gets the
// finished feed and not the one before.
bool BootloaderTester::startFeed(std::string path, std::string slave, milliseconds holdLimit) {
    if (!running()) {
        return false;
    }
    return feeder_.launch(
        [this, path = std::move(path), slave = std::move(slave), holdLimit](std::stop_token st) {
            view_.feedingChanged(true);
            FeedOutcome out = feed(st, path, slave, holdLimit);
            {
                std::lock_guard lock(mutex_);
                outcome_ = out;
            }
            view_.feedingChanged(false);
        });
}

// Returns the final answer of done(), hence false when a stop or the deadline came first. done()
// runs with mutex_ held: it may read members directly but must not call a method that locks, such
// as lastWrite().
bool BootloaderTester::waitFor(std::stop_token stop, Clock::time_point deadline,
                               const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, stop, deadline, [&] { return done(); });
}

FeedOutcome BootloaderTester::feed(std::stop_token stop, const std::string& path,
                                   const std::string& slave, milliseconds holdLimit) {
    FeedOutcome out;
    std::string text;
    if (path.empty()) {
        out.result = FeedResult::Cancelled;
        return out;
    }
    if (!readWholeFile(path, kMaxHexFileBytes, text)) {
        ui_.messageBox(kMsgFileOpenError, MessageButtons::Ok);
        out.result = FeedResult::Cancelled;
        return out;
    }
    // Every line is judged before the first goes out: the bootloader would otherwise hold a
    // part of the file in its flash when a later line turns out not to be a record.
    if (const uint32_t bad = firstUnfeedableLine(text); bad != 0) {
        ui_.messageBox(strFormat(kMsgFeedBadLine, bad), MessageButtons::Ok);
        out.result = FeedResult::BadLine;
        out.badLine = bad;
        return out;
    }
    const std::vector<FeedLine> lines = feedLines(text);
    view_.progress(0);
    const auto never = Clock::time_point::max();
    const auto noRequest = [this] { return !write_.set && !read_.set; };
    // The request methods take their fields as text, so the register is printed as two digits,
    // "C3" for the SEND DATA row, and bootField() reads it back.
    const auto regText = [](int row) { return strFormat("%02X", BootCommandTable[row].reg); };
    // Waits for the queued write to be served; true when every byte of it was answered.
    const auto written = [&] {
        return waitFor(stop, never, noRequest) && lastWrite() == RequestOutcome::Ok;
    };
    int shownProgress = 0;
    out.result = FeedResult::Done;
    for (const FeedLine& line : lines) {
        if (stop.stop_requested() || !running()) {
            out.result = FeedResult::Stopped;
            break;
        }
        // Progress follows the characters read, as far as this line.
        const int position = static_cast<int>(line.end * kProgressRange / text.size());
        if (position != shownProgress) {
            view_.progress(position);
            shownProgress = position;
        }
        // The record byte by byte to the data register, then the commit.
        view_.sendDataField(line.text);
        const bool dataQueued = waitFor(stop, never, noRequest) &&
                                requestSendData(slave, regText(kBootRowSendData), line.text);
        const bool dataTaken = dataQueued && written();
        // Queued only after every data byte was accepted, so an incomplete record is not
        // committed. The value is written "00" because bootField() refuses a single character.
        const bool commitQueued =
            dataTaken && requestWrite(slave, regText(kBootRowWriteData), "00");
        if (!commitQueued || !written()) {
            // A write that went out unanswered leaves the line's fate unknown; anything else
            // here is a Stop (or a mode without register writes).
            const bool unanswered =
                !stop.stop_requested() && running() && ((dataQueued && !dataTaken) || commitQueued);
            out.result = unanswered ? FeedResult::NoReply : FeedResult::Stopped;
            if (unanswered) {
                ui_.messageBox(strFormat(kMsgFeedNoReply, line.number), MessageButtons::Ok);
            }
            break;
        }
        // The next line only once the error state reads 0xE0; any other value holds the feed.
        const auto holdUntil = holdLimit.count() > 0 ? Clock::now() + holdLimit : never;
        bool confirmed = false;
        while (!stop.stop_requested() && link_.portUsable()) {
            // Each wait ends at the hold limit or after two seconds, whichever is sooner: a limit
            // of five seconds allows waits of at most 2, 2 and 1 seconds.
            if (!requestRead(slave, regText(kBootRowError)) ||
                !waitFor(stop, std::min(holdUntil, Clock::now() + kRequestWait), noRequest)) {
                if (Clock::now() >= holdUntil) {
                    break;
                }
                continue;
            }
            const std::string v = value();
            // An empty value means the read was unanswered or refused, and the loop asks again. A
            // read does not add to the record buffer, so it can be repeated where a data write
            // cannot.
            if (!v.empty()) {
                out.errorState = static_cast<uint8_t>(HexPairValue(v, 0));
                if (*out.errorState == kBootErrorNone) {
                    confirmed = true;
                    break;
                }
                // Held: the bootloader refused the record; only Stop (or the hold limit) ends it.
                setResult(strFormat(kStatusFeedHeld, line.number, v.c_str()));
                // The condition is never true, so this simply sleeps until Stop or the hold limit.
                waitFor(stop, holdUntil, [] { return false; });
                break;
            }
            if (Clock::now() >= holdUntil) {
                break;
            }
        }
        if (!confirmed) {
            // errorState may still come from an earlier line, but then it is 0xE0 and does not
            // count as held. The held case is tested first, so a Stop that ends a hold is reported
            // as ErrorState and not as Stopped.
            const bool held = out.errorState && *out.errorState != kBootErrorNone;
            out.result = held                    ? FeedResult::ErrorState
                         : stop.stop_requested() ? FeedResult::Stopped
                         : !link_.portUsable()   ? FeedResult::NoReply
                                                 : FeedResult::TimedOut;
            if (out.result == FeedResult::NoReply) {
                ui_.messageBox(strFormat(kMsgFeedNoReply, line.number), MessageButtons::Ok);
            }
            break;
        }
        // Reached only by a confirmed line: a feed that breaks off at its third record reports 2.
        ++out.lines;
    }
    return out;
}

} // namespace orvix
