/*
 * Sends one command at a time on a worker slot and reports progress as status lines. send() claims
 * the running flag and starts run(), which opens the port, pauses live polling on a connected
 * link, transmits, waits for the reply text and resumes polling. The flag is then cleared and
 * waitIdle() woken. One mutex guards the flag's changes and the replaceable callbacks.
 */
#include "core/tools/CommandConsole.h"
#include "core/base/Interruptible.h"
#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"

namespace orvix {

std::vector<std::string> consoleCommandRows() {
    std::vector<std::string> out;
    for (const auto& row : kCommandTable) {
        out.push_back(formatCommandRow(row));
    }
    return out;
}

std::vector<std::string> consoleCommentRows() {
    std::vector<std::string> out;
    for (const auto& row : kCommandTable) {
        out.emplace_back(row.comment);
    }
    return out;
}

std::string consoleByteDump(std::string_view reply) {
    std::string out;
    for (char c : reply) {
        // A NUL ends the dump: "A1" gives "41 31 ", and bytes behind a NUL are not shown.
        if (c == '\0') {
            break;
        }
        out += strFormat("%02X ", static_cast<unsigned char>(c));
    }
    return out;
}

CommandConsole::CommandConsole(LiveLink live, UiSink& sink, OpenPort openPort, StatusLine status)
    : live_(live), sink_(sink), openPort_(std::move(openPort)), status_(std::move(status)) {}

CommandConsole::~CommandConsole() {
    close();
}

void CommandConsole::setStatusLine(StatusLine status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

void CommandConsole::setReadBoxChanged(PollPause::ReadBoxChanged fn) {
    std::lock_guard lock(mutex_);
    readBoxChanged_ = std::move(fn);
}

void CommandConsole::status(const std::string& text) {
    StatusLine fn;
    {
        // The callback is copied out so that it runs unlocked and may itself call setStatusLine()
        // without deadlock.
        std::lock_guard lock(mutex_);
        fn = status_;
    }
    if (fn) {
        fn(text);
    }
}

bool CommandConsole::send(std::string command) {
    {
        // Test and set happen under one lock, so two callers cannot both start a worker.
        std::lock_guard lock(mutex_);
        if (running_.load()) {
            return false;
        }
        running_ = true;
    }
    // The captured pointer owns the console when a shared_ptr holds it and is null otherwise; in
    // that case the destructor's close() has to end the worker before the members go.
    live_.workers.start(kSlotConsoleSend, [this, keep = weak_from_this().lock(),
                                           c = std::move(command)](std::stop_token st) {
        run(st, c);
        {
            // Changing the flag under the mutex keeps a waiter from missing the wake-up between
            // its test and its sleep.
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        idleCv_.notify_all();
    });
    return true;
}

bool CommandConsole::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idleCv_.wait_for(lock, limit, [this] { return !running_.load(); });
}

void CommandConsole::close() {
    live_.workers.stop(kSlotConsoleSend);
}

bool CommandConsole::run(std::stop_token st, const std::string& command) {
    status(kConsolePortOpen);
    // A console without an openPort function reports the same failure as a port that does not
    // open.
    if (!openPort_ || !openPort_()) {
        status(kConsolePortOpenFail);
        return false;
    }
    // A running connection keeps the port: its polling pauses meanwhile, so no poll reply lands
    // in the reply buffer between this command and its reply, and the port stays open after.
    const bool connected = live_.connected();
    PollPause::ReadBoxChanged readBox;
    {
        std::lock_guard lock(mutex_);
        readBox = readBoxChanged_;
    }
    // The result is kept so that polling is resumed below only if it was paused here.
    const bool paused = connected && PollPause::pause(live_, st, readBox);

    status(kConsoleTxPrefix + command);
    const ProtocolMode mode = live_.link.protocolMode();
    if (!isBridgeMode(mode)) {
        // Only the stream modes consume the flag; left set in a bridge mode it would send the
        // next stream-mode command twice.
        live_.link.TxArmed = true;
    }
    bool replied = false;
    if (live_.link.SendCommand(command, 0, 1, kConsoleReplyMs) == 1) {
        const auto end = std::chrono::steady_clock::now() + kConsoleReplyTextLimit;
        std::string reply = live_.link.replyText();
        while (reply.empty() && std::chrono::steady_clock::now() < end &&
               sleepFor(st, kConsoleReplyTextStep)) {
            reply = live_.link.replyText();
        }
        if (!reply.empty()) {
            status(strFormat(kConsoleRxFormat, reply.c_str()));
            sink_.messageBar(consoleByteDump(reply));
            replied = true;
        }
    }
    if (!replied) {
        status(kConsoleRxFail);
    }
    if (paused) {
        PollPause::resume(live_, readBox);
    }
    // In the stream modes the port stays open even when this command opened it.
    if (isBridgeMode(mode) && !connected) {
        live_.link.port().Close();
    }
    return replied;
}

} // namespace orvix
