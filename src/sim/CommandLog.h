#pragma once
// The latest commands a bridge received, in order, at most `limit` of them.
//
// A bridge serves for hours at a hundred commands a second, so once the log holds its limit it
// no longer allocates: the oldest slot is overwritten in place and keeps its string's storage
// (poll commands are all about the same length). Each command also has a running number, so a
// reader can ask for what arrived after an earlier look even when older commands were dropped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::sim {

class CommandLog {
public:
    explicit CommandLog(std::size_t limit) : limit_(limit) {}

    void add(std::string_view command);
    // Commands held, oldest first.
    std::vector<std::string> all() const { return since(0); }
    // Commands held whose running number is at least `mark` (see added()), oldest first.
    // `complete` tells whether that is every command since the mark (none was dropped).
    std::vector<std::string> since(uint64_t mark, bool* complete = nullptr) const;
    // Commands added so far, dropped ones included: the running number of the next one.
    uint64_t added() const { return added_; }
    std::size_t size() const { return slots_.size(); }

private:
    std::size_t limit_;
    std::vector<std::string> slots_; // a ring once full: the oldest is at next_
    std::size_t next_ = 0;
    uint64_t added_ = 0;
};

} // namespace orvix::sim
