#pragma once
// The outermost frame of every thread the tool starts: an exception that escapes a worker is
// caught here and turned into a description, so it fails that operation instead of ending the
// whole process (an uncaught exception on any thread calls std::terminate).
#include "core/base/UiSink.h"

#include <exception>
#include <string>
#include <utility>

namespace orvix {

// Runs `work`; the description of what escaped it, empty when it returned normally.
template <class Work> std::string runCaught(Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return {};
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return what.empty() ? std::string("exception without a message") : what;
    } catch (...) {
        return "unknown exception";
    }
}

// A worker that ended by an error says so where the user looks: the status line and the
// message bar.
inline void reportWorkerFailure(UiSink& sink, const std::string& text) {
    sink.statusMessage(text);
    sink.messageBar(text);
}

} // namespace orvix
