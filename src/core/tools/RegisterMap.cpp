/*
 * Reads and writes a device's registers over the bridge on two worker slots and keeps the texts
 * and values last read. The flags choose the registers: a read takes up to four of the lowest
 * flagged at a time and clears each flag once its result is stored, while a write leaves them set
 * so that the read chained after it covers the same registers. operation_ holds the stop source
 * that a write shares with its read-back, and restorePolling_ hands on the duty to switch polling
 * back on.
 */
#include "core/tools/RegisterMap.h"
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"
#include "core/util/HexDigit.h"

#include <cctype>

namespace orvix {

namespace {

// The two digits of slot k (0-based) in a read reply; none when the reply is too short there or
// holds no digits (an error reply such as "$NACK#ER").
std::optional<uint8_t> slotValue(std::string_view reply, int k) {
    // The digits of slot k start at 1 + 16 * k: 1, 17, 33 and 49 for the four slots. A reply of 40
    // characters thus still yields slots 0 to 2, while slot 3 would need 51.
    const size_t at = 1 + 16 * static_cast<size_t>(k);
    if (reply.size() < at + 2) {
        return std::nullopt;
    }
    const int hi = hexDigit(reply[at]);
    const int lo = hexDigit(reply[at + 1]);
    if (hi < 0 || lo < 0) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(hi << 4 | lo);
}

} // namespace

namespace {

// Takes one to four hexadecimal digits after an optional "0x", so v cannot overflow. A bare "0x"
// is not stripped and fails on the "x". "FE" gives 254, the last register; "FF" is refused.
std::optional<int> parseAddress(std::string_view t) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
    }
    if (t.empty() || t.size() > 4) {
        return std::nullopt;
    }
    int v = 0;
    for (char c : t) {
        const int d = hexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        v = v * 16 + d;
    }
    if (v >= static_cast<int>(kRegisterCount)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

// "10-12,28" gives 16, 17, 18, 40. Duplicates stay in the list. An empty item, as after a trailing
// comma, or a range that runs backwards fails the whole selection, and the addresses collected so
// far are dropped.
std::vector<int> parseRegisterSelection(std::span<const std::string> tokens, std::string* error) {
    std::vector<int> out;
    for (const std::string& token : tokens) {
        std::string_view rest = token;
        while (true) {
            const size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            const size_t dash = item.find('-');
            // Without a dash, substr(0, npos) is the whole item, and the range is that single
            // address.
            const auto from = parseAddress(item.substr(0, dash));
            const auto to =
                dash == std::string_view::npos ? from : parseAddress(item.substr(dash + 1));
            if (!from || !to || *to < *from) {
                if (error) {
                    *error = strFormat(kRegisterRangeError, std::string(item).c_str());
                }
                return {};
            }
            for (int a = *from; a <= *to; ++a) {
                out.push_back(a);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

RegisterMap::RegisterMap(LiveLink live, RegisterMapObserver observer)
    : live_(live), observer_(std::move(observer)) {
    // The texts start as "00" while values_ stays empty, so value() tells a register never read
    // from one that holds zero.
    h_.fill("00");
    d_.fill("00");
}

// The worker lambdas capture this, so both have to end before the members go.
RegisterMap::~RegisterMap() {
    stopWorkers();
}

void RegisterMap::setObserver(RegisterMapObserver observer) {
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

// Callbacks run on a copy, outside observerMutex_, so a callback may itself call setObserver(). A
// worker that already holds a copy can still call the former observer after it has been replaced.
RegisterMapObserver RegisterMap::observerCopy() const {
    std::lock_guard lock(observerMutex_);
    return observer_;
}

void RegisterMap::flagAll() {
    for (auto& f : flags_) {
        f = true;
    }
    pendingCount_ = kRegisterCount;
}

void RegisterMap::flagRows(std::span<const int> rows) {
    pendingCount_ = static_cast<uint16_t>(rows.size());
    for (auto& f : flags_) {
        f = false;
    }
    for (int r : rows) {
        if (r >= 0 && r < static_cast<int>(kRegisterCount)) {
            flags_[static_cast<size_t>(r)] = true;
        }
    }
}

bool RegisterMap::pending(unsigned address) const {
    return address < kRegisterCount && flags_[address].load();
}

std::string RegisterMap::hText(unsigned address) const {
    std::lock_guard lock(valuesMutex_);
    return address < kRegisterCount ? h_[address] : std::string();
}

std::string RegisterMap::dText(unsigned address) const {
    std::lock_guard lock(valuesMutex_);
    return address < kRegisterCount ? d_[address] : std::string();
}

// Empty for a register never read, one whose last read failed and an address out of range alike.
std::optional<uint8_t> RegisterMap::value(unsigned address) const {
    std::lock_guard lock(valuesMutex_);
    return address < kRegisterCount ? values_[address] : std::nullopt;
}

// The address is not checked here, so callers must pass one below kRegisterCount. The callback
// comes after valuesMutex_ is released, because it may well call hText() or dText(), which take
// the same mutex.
void RegisterMap::setValue(unsigned address, const std::string& h, const std::string& d,
                           std::optional<uint8_t> v) {
    {
        std::lock_guard lock(valuesMutex_);
        h_[address] = h;
        d_[address] = d;
        values_[address] = v;
    }
    if (const auto obs = observerCopy(); obs.valueChanged) {
        obs.valueChanged(address);
    }
}

// Skips leading white space and an optional "0x", then reads up to the first character that is no
// hexadecimal digit. "0x1A5" goes through 0x01 and 0x1A to 0xA5. Text without digits gives 0.
uint8_t RegisterMap::parseWriteValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    // Only the low byte counts, so the digits shifted out on the way never matter.
    uint32_t v = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        v = ((v << 4) | static_cast<uint32_t>(hexDigit(text[i]))) & 0xFF;
    }
    return static_cast<uint8_t>(v);
}

// Pads with a space, not a zero: 5 becomes " 5".
std::string RegisterMap::formatH(uint8_t v) {
    return strFormat("%2X", v);
}

std::string RegisterMap::formatD(uint8_t v) {
    return strFormat("%2d", v);
}

// Searches from address 0 each time and does not clear flags; runRead does that once the results
// are stored. With only 3 and 7 flagged, the batch is 3, 7 and two empty slots, and the result is
// 2.
int RegisterMap::nextBatch(RegisterBatch& batch) const {
    batch.fill(kRegisterEmptySlot);
    int used = 0;
    for (unsigned a = 0; a < kRegisterCount && used < 4; ++a) {
        if (flags_[a].load()) {
            batch[static_cast<size_t>(used++)] = a;
        }
    }
    return used;
}

void RegisterMap::launched() {
    std::lock_guard lock(activeMutex_);
    ++active_;
}

// The count drops under activeMutex_, so waitIdle() cannot miss the change between its test and
// its sleep.
void RegisterMap::finished() {
    {
        std::lock_guard lock(activeMutex_);
        --active_;
    }
    activeCv_.notify_all();
}

bool RegisterMap::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(activeMutex_);
    return activeCv_.wait_for(lock, limit, [this] { return active_ == 0; });
}

// Copies of a stop_source share one state, so a stop requested through operation_ also reaches the
// copy returned here.
std::stop_source RegisterMap::newOperation() {
    std::lock_guard lock(stopMutex_);
    // The operation this one replaces ends at its next step, so starting it again waits at most
    // for the exchange on the wire.
    operation_.request_stop();
    operation_ = std::stop_source();
    return operation_;
}

void RegisterMap::startRead() {
    startReadWith(newOperation());
}

void RegisterMap::startReadAll() {
    startReadWith(newOperation(), [this] { flagAll(); });
}

void RegisterMap::startReadRows(std::vector<int> rows) {
    startReadWith(newOperation(), [this, rows = std::move(rows)] { flagRows(rows); });
}

void RegisterMap::startReadWith(std::stop_source source, std::function<void()> flag) {
    // Counted on the calling thread before the worker starts, so waitIdle() called right after a
    // start does not find the map idle.
    launched();
    // Starting the slot joins the read it replaces before this body runs.
    live_.workers.start(
        kSlotRegisterRead, [this, source, flag = std::move(flag)](std::stop_token slot) mutable {
            // The slot's stop (starting again, destruction) and requestStop both end the run.
            const std::stop_callback forward(slot, [&source] { source.request_stop(); });
            if (flag) {
                flag();
                if (const auto obs = observerCopy(); obs.repaint) {
                    obs.repaint();
                }
            }
            runRead(source.get_token());
            finished();
        });
}

// nextBatch hands out the lowest flagged address first, so starting at the batch's first address
// covers every register still flagged. The message needs one hexadecimal field for that address.
void RegisterMap::abandonRead(unsigned from, const char* message) {
    for (unsigned a = from; a < kRegisterCount; ++a) {
        if (flags_[a].load()) {
            setValue(a, kRegisterFailed, kRegisterFailed, std::nullopt);
            flags_[a] = false;
        }
    }
    live_.link.sink().messageBar(strFormat(message, from));
}

void RegisterMap::startWrite(std::string valueText) {
    launched();
    live_.workers.start(
        kSlotRegisterWrite,
        [this, source = newOperation(), v = std::move(valueText)](std::stop_token slot) mutable {
            const std::stop_callback forward(slot, [&source] { source.request_stop(); });
            runWrite(source.get_token(), v);
            if (!source.stop_requested()) {
                // The read-back shows what the target holds now; it also switches polling back on.
                startReadWith(source);
            } else if (restorePolling_.exchange(false)) {
                // A stopped write chains no read, so the polling it switched off has to come back
                // here. The exchange clears the flag, so only one worker resumes.
                PollPause::resume(live_, observerCopy().readBoxChanged);
            }
            finished();
        });
}

void RegisterMap::requestStop() {
    stopRequest_ = true;
    std::lock_guard lock(stopMutex_);
    operation_.request_stop();
}

void RegisterMap::stopWorkers() {
    requestStop();
    // The write first: it may still chain a read, which the second stop then ends.
    live_.workers.stop(kSlotRegisterWrite);
    live_.workers.stop(kSlotRegisterRead);
}

void RegisterMap::runRead(std::stop_token st) {
    // The progress, repaint and busy callbacks come from this one copy for the whole run, while
    // setValue() fetches the current observer each time.
    const RegisterMapObserver obs = observerCopy();
    busy_ = true;
    stopRequest_ = false;
    if (obs.busyChanged) {
        obs.busyChanged(true);
    }
    // Without a connection nothing is read, and the flags stay set for a later read.
    if (live_.connected()) {
        // A false result must not clear restorePolling_: after a write polling is already off, and
        // the flag set by that write still has to be honoured at the end.
        if (PollPause::pause(live_, st, obs.readBoxChanged)) {
            restorePolling_ = true;
        }
        const int total = pendingCount_.load();
        if (obs.progressRange) {
            obs.progressRange(total);
        }
        if (obs.progressPosition) {
            obs.progressPosition(0);
        }
        if (obs.progressColour) {
            obs.progressColour(kRegisterProgressBusy);
        }
        if (obs.repaint) {
            obs.repaint();
        }
        // The slave field carries no byte count in its high byte, unlike the poll read.
        const uint32_t slave = live_.settings.slaveAddress.load() & 0xFF;
        int position = 0;
        int silent = 0;
        RegisterBatch batch{};
        // Each pass clears the flags of its batch, which is what moves nextBatch on and ends the
        // loop.
        for (int used = nextBatch(batch); used > 0 && !stopRequest_.load() && !st.stop_requested();
             used = nextBatch(batch)) {
            // A connection that has ended (or a port that went away) answers nothing: waiting out
            // a time-out per batch would only fill the list with "-" for a minute.
            if (!live_.connected() || !live_.link.portUsable()) {
                abandonRead(batch[0], kMsgRegisterLinkLost);
                break;
            }
            const std::string cmd = cmdRead10(slave, batch[0], batch[1], batch[2], batch[3]);
            // The reply is taken with the command: a poll switched back on meanwhile may already
            // be waiting to put its own reply into the buffer.
            std::string reply;
            const bool answered = live_.link.SendCommand(cmd, 1, 1, kRegisterReplyMs, reply) == 1;
            // Counts silent batches in a row. Any text in an answered reply resets it, even an
            // error reply without values, since it shows that the bridge still responds.
            silent = answered && !reply.empty() ? 0 : silent + 1;
            for (int k = 0; k < used; ++k) {
                const unsigned a = batch[static_cast<size_t>(k)];
                const auto v = slotValue(reply, k);
                if (v) {
                    setValue(a, formatH(*v), formatD(*v), v);
                } else {
                    setValue(a, kRegisterFailed, kRegisterFailed, std::nullopt);
                }
                // Cleared after a failed slot too; otherwise nextBatch would return the same
                // address again and again.
                flags_[a] = false;
            }
            position += used;
            if (obs.progressPosition) {
                obs.progressPosition(position);
            }
            RegisterBatch rest{};
            // rest is filled only after the silence limit is reached, and its first slot is then
            // the lowest register not yet tried. If the silent batch was the last one, nothing is
            // left to give up and no message appears.
            const bool quiet = silent >= kRegisterSilentBatches && nextBatch(rest) > 0;
            if (quiet) {
                abandonRead(rest[0], kMsgRegisterNoAnswer);
            }
            if (obs.repaint) {
                obs.repaint();
            }
            if (quiet) {
                break;
            }
        }
        if (obs.progressColour) {
            obs.progressColour(kRegisterProgressIdle);
        }
    }
    // Also when the link went away: a write before this read may have switched polling off.
    if (restorePolling_.exchange(false)) {
        PollPause::resume(live_, obs.readBoxChanged);
    }
    busy_ = false;
    if (obs.busyChanged) {
        obs.busyChanged(false);
    }
}

// Sends the same byte to every flagged register in ascending order, one command each, and checks
// for a stop before each of them.
void RegisterMap::runWrite(std::stop_token st, std::string_view valueText) {
    const RegisterMapObserver obs = observerCopy();
    const uint8_t value = parseWriteValue(valueText);
    if (obs.progressRange) {
        obs.progressRange(pendingCount_.load());
    }
    if (obs.progressPosition) {
        obs.progressPosition(0);
    }
    if (obs.progressColour) {
        obs.progressColour(kRegisterProgressBusy);
    }
    if (live_.connected() && PollPause::pause(live_, st, obs.readBoxChanged)) {
        restorePolling_ = true;
    }
    const uint32_t writeSlave = live_.settings.slaveAddress.load();
    int position = 0;
    // The flags are only read here. Clearing them would leave the chained read-back with nothing
    // to read.
    for (unsigned a = 0; a < kRegisterCount && !st.stop_requested(); ++a) {
        if (!flags_[a].load()) {
            continue;
        }
        if (live_.connected()) {
            live_.link.SendCommand(cmdRegisterWrite10(writeSlave, a, value), 1, 1,
                                   kRegisterReplyMs);
        }
        // The bar moves on for each flagged register, also when the connection is gone and no
        // command was sent.
        if (obs.progressPosition) {
            obs.progressPosition(++position);
        }
    }
    if (obs.progressColour) {
        obs.progressColour(kRegisterProgressIdle);
    }
}

} // namespace orvix
