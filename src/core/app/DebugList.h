#pragma once
// The debug list of the live data panel: at most 100 rows (the oldest goes first), each line
// stamped " (%H%M%S)", kept only for a known user with "Debug Message" on.
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {

class DebugList {
public:
    static constexpr size_t kMaxRows = 100;

    // Returns the row as added, or an empty text when the gate is closed.
    std::string AddDebugLine(const std::string& line, bool enabled, std::time_t now);
    std::vector<std::string> rows() const;
    // Rows added since the front end last took them (it shows at most one batch per refresh).
    uint64_t revision() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> rows_;
    uint64_t revision_ = 0;
};

} // namespace orvix
