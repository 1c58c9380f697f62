/*
 * Appends the text of each UI call to a list for its kind, under one mutex, so code on other
 * threads can report while the test reads copies. Answers to message boxes and the file choice are
 * set by the test, before the code under test asks for them.
 */
#pragma once
// A UiSink for tests: records every call, answers message boxes from a queue.
#include "core/base/UiSink.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvix::test {

class RecordingSink : public UiSink {
public:
    void messageBar(const std::string& t) override { add(bar, t); }
    void statusMessage(const std::string& t) override { add(status, t); }
    // Queued answers are used in order, whatever the buttons. With none left the box is accepted,
    // by Yes where there is one and otherwise Ok, so a test that wants No or Cancel must queue it.
    MessageAnswer messageBox(const std::string& t, MessageButtons b) override {
        std::lock_guard lock(mutex);
        boxes.push_back(t);
        if (!answers.empty()) {
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
        return b == MessageButtons::YesNo || b == MessageButtons::YesNoCancel ? MessageAnswer::Yes
                                                                              : MessageAnswer::Ok;
    }
    void debugLine(const std::string& t) override { add(debug, t); }
    void console(const std::string& t) override { add(consoleOut, t); }
    std::optional<std::string> chooseFile(const std::string&, const std::string&) override {
        std::lock_guard lock(mutex);
        // The choice isn't used up; unset, it returns nullopt.
        return fileChoice;
    }

    // Thread-safe snapshots.
    std::vector<std::string> boxesSeen() const { return snapshot(boxes); }
    std::vector<std::string> barSeen() const { return snapshot(bar); }
    std::vector<std::string> statusSeen() const { return snapshot(status); }
    std::vector<std::string> debugSeen() const { return snapshot(debug); }
    std::vector<std::string> consoleSeen() const { return snapshot(consoleOut); }

    // Not recursive: don't take a snapshot while holding it.
    mutable std::mutex mutex;
    std::vector<std::string> bar, status, boxes, debug, consoleOut;
    std::deque<MessageAnswer> answers;
    std::optional<std::string> fileChoice;

private:
    void add(std::vector<std::string>& v, const std::string& t) {
        std::lock_guard lock(mutex);
        v.push_back(t);
    }
    std::vector<std::string> snapshot(const std::vector<std::string>& v) const {
        std::lock_guard lock(mutex);
        return v;
    }
};

} // namespace orvix::test
