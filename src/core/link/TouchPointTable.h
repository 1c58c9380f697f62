#pragma once
// The raw byte table shared by the display decoder (byte j of the last decoded block) and the
// KESTON framer (length byte plus raw 4-byte touch entries), and the 10 decoded touch points.
#include <array>
#include <cstdint>
#include <mutex>

namespace orvix {

struct TouchPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class TouchPointTable {
public:
    static constexpr size_t kBytes = 2048;
    static constexpr size_t kPoints = 10;

    void setByte(size_t index, uint8_t value) {
        std::lock_guard lock(mutex_);
        if (index < kBytes) {
            bytes_[index] = value;
        }
    }
    uint8_t byte(size_t index) const {
        std::lock_guard lock(mutex_);
        return index < kBytes ? bytes_[index] : 0;
    }
    void setPoint(size_t k, TouchPoint p) {
        std::lock_guard lock(mutex_);
        if (k < kPoints) {
            points_[k] = p;
        }
    }
    TouchPoint point(size_t k) const {
        std::lock_guard lock(mutex_);
        return k < kPoints ? points_[k] : TouchPoint{};
    }
    std::array<uint8_t, kBytes> bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    mutable std::mutex mutex_;
    std::array<uint8_t, kBytes> bytes_{};
    std::array<TouchPoint, kPoints> points_{};
};

} // namespace orvix
