#pragma once
// The seam through which core asks a front end for anything user-visible. The window
// application posts to its UI thread (blocking only for message boxes and choices), the CLI
// writes to stdout/stderr and answers from its flags, tests record every call.
#include <optional>
#include <string>

namespace orvix {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class UiSink {
public:
    virtual ~UiSink() = default;
    // One-line message bar (green on black in the window).
    virtual void messageBar(const std::string& text) = 0;
    // Message part of the status line, shown after "(Message : ".
    virtual void statusMessage(const std::string& text) = 0;
    // Modal message box; blocks the calling thread until answered.
    virtual MessageAnswer messageBox(const std::string& text, MessageButtons buttons) = 0;
    // Debug list line of the live data panel (already gated by the caller).
    virtual void debugLine(const std::string& text) = 0;
    // Console window output ("Orvix Console").
    virtual void console(const std::string& text) = 0;
    // A file a running worker must ask for; empty when the user cancels.
    virtual std::optional<std::string> chooseFile(const std::string& caption,
                                                  const std::string& filter) = 0;
};

// A sink that shows nothing and answers every question with its first button.
class NullSink : public UiSink {
public:
    void messageBar(const std::string&) override {}
    void statusMessage(const std::string&) override {}
    MessageAnswer messageBox(const std::string&, MessageButtons b) override {
        return b == MessageButtons::YesNo || b == MessageButtons::YesNoCancel ? MessageAnswer::Yes
                                                                              : MessageAnswer::Ok;
    }
    void debugLine(const std::string&) override {}
    void console(const std::string&) override {}
    std::optional<std::string> chooseFile(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

} // namespace orvix
