/*
 * Collects a new bridge image frame by frame and reports its checksum. begin() must come first,
 * since it gives the image its size and frame() writes into it without checking. Each frame()
 * leaves a status that the next confirm() returns and clears; end() closes the session, and
 * result() hands out a copy.
 */
#include "sim/isp/UpgradeMode.h"

#include "sim/Hex.h"

#include <algorithm>
#include <cstdio>

namespace orvix::sim {

namespace {
std::string statusReply(uint8_t status) {
    std::string out = "$";
    appendHexByte(out, status);
    return out + "#OK";
}
} // namespace

bool UpgradeMode::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void UpgradeMode::begin() {
    std::lock_guard lock(mutex_);
    active_ = true;
    pending_.reset();
    result_ = {};
    // Lines that never arrive therefore count as erased bytes.
    result_.image.assign(upgrade::kEnd, 0xFF);
}

void UpgradeMode::frame(std::string_view unit) {
    std::lock_guard lock(mutex_);
    if (unit.size() < upgrade::kPageFrame) {
        pending_ = upgrade::kNoFrame;
        return;
    }
    // char may be signed, so each byte goes through uint8_t to avoid sign extension.
    const uint32_t a =
        static_cast<uint32_t>(static_cast<uint8_t>(unit[1])) << 8 | static_cast<uint8_t>(unit[2]);
    if (unit[0] == 'U' && unit.size() == upgrade::kLineFrame && unit[3] == ':') {
        // Alignment and limit together keep all 16 bytes inside: the last line starts at 0xEFF0.
        if (a % 16 != 0 || a >= upgrade::kEnd) {
            pending_ = upgrade::kAddress;
            return;
        }
        std::copy(unit.begin() + 4, unit.end(), result_.image.begin() + a);
        ++result_.lines;
        pending_ = upgrade::kTaken;
    } else if (unit[0] == 'R' && unit.size() == upgrade::kPageFrame) {
        if (a % 256 != 0 || a >= upgrade::kEnd) {
            pending_ = upgrade::kAddress;
            return;
        }
        std::fill_n(result_.image.begin() + a, 256, uint8_t{0xFF});
        ++result_.pages;
        pending_ = upgrade::kTaken;
    } else {
        pending_ = upgrade::kNoFrame;
    }
}

std::string UpgradeMode::confirm() {
    std::lock_guard lock(mutex_);
    // A forced status changes only the answer; the frame's data is already stored.
    const uint8_t status =
        forced_ >= 0 ? static_cast<uint8_t>(forced_) : pending_.value_or(upgrade::kNoFrame);
    pending_.reset();
    return statusReply(status);
}

std::string UpgradeMode::end() {
    EventFn events;
    std::string note;
    {
        std::lock_guard lock(mutex_);
        uint32_t sum = 0;
        for (uint8_t b : result_.image) {
            sum += b;
        }
        // Keeps the low 16 bits: a fully erased image sums to 0xEF1000 and gives 0x1000.
        result_.checksum = static_cast<uint16_t>(sum);
        result_.finished = true;
        active_ = false;
        char text[128];
        std::snprintf(text, sizeof text,
                      "bridge upgrade received: %llu lines, %llu empty pages, checksum 0x%04X",
                      static_cast<unsigned long long>(result_.lines),
                      static_cast<unsigned long long>(result_.pages), result_.checksum);
        note = text;
        events = events_;
    }
    // Called after the lock is released, so the callback may use result() without deadlock.
    if (events) {
        events(note);
    }
    return "$OK#OK";
}

UpgradeResult UpgradeMode::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

} // namespace orvix::sim
