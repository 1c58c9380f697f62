/*
 * Carries a command's texts out without a window: status, bar and debug lines go to stderr,
 * console text to stdout. One mutex guards both the printing and the stored texts, so calls from
 * different threads do not interleave. Message boxes and the last status are also kept, for the
 * command to read back once its work is over.
 */
#include "cli/CliSink.h"

namespace orvix::cli {

void CliSink::messageBar(const std::string& text) {
    if (verbose) {
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void CliSink::statusMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastStatus_ = text;
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Returns at once, without waiting for a person. Answer::None counts as No: YesNo gives No,
// OkCancel gives Cancel.
MessageAnswer CliSink::messageBox(const std::string& text, MessageButtons buttons) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::OkCancel:
        return answer == Answer::Yes ? MessageAnswer::Ok : MessageAnswer::Cancel;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return answer == Answer::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    return MessageAnswer::No;
}

void CliSink::debugLine(const std::string& text) {
    if (verbose) {
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void CliSink::console(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fputs(text.c_str(), stdout);
    // Console text may lack a newline, so buffered output is pushed out here.
    std::fflush(stdout);
}

std::vector<std::string> CliSink::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::string CliSink::lastStatus() const {
    std::lock_guard lock(mutex_);
    return lastStatus_;
}

} // namespace orvix::cli
