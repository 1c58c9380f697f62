/*
 * Keeps recent debug lines as time-stamped rows behind one mutex, so threads can add and copy
 * concurrently.
 */
#include "core/app/DebugList.h"

namespace orvix {

std::string DebugList::AddDebugLine(const std::string& line, bool enabled, std::time_t now) {
    if (!enabled) {
        return {};
    }
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, " (%H%M%S)", &tm);
    std::string row = line + stamp;
    std::lock_guard lock(mutex_);
    if (rows_.size() > kMaxRows) {
        rows_.pop_front();
    }
    rows_.push_back(row);
    // Rises even when an old row was dropped, so a reader sees new lines although the row count
    // stands still.
    ++revision_;
    return row;
}

std::vector<std::string> DebugList::rows() const {
    std::lock_guard lock(mutex_);
    return {rows_.begin(), rows_.end()};
}

uint64_t DebugList::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

} // namespace orvix
