#pragma once
// The command line's UiSink: messages on stderr, console output on stdout, questions answered
// from the --yes/--no flags (no flag answers no: a production line never guesses).
#include "core/base/UiSink.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace orvix::cli {

class CliSink : public UiSink {
public:
    enum class Answer { None, Yes, No };

    void messageBar(const std::string& text) override;
    void statusMessage(const std::string& text) override;
    MessageAnswer messageBox(const std::string& text, MessageButtons buttons) override;
    void debugLine(const std::string& text) override;
    void console(const std::string& text) override;
    std::optional<std::string> chooseFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    std::atomic<bool> verbose{false};
    Answer answer = Answer::None;
    // Message boxes shown so far, so a command can report the failure it ended with.
    std::vector<std::string> messages() const;
    std::string lastStatus() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::string lastStatus_;
};

} // namespace orvix::cli
