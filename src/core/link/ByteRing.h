#pragma once
// m_QueueRead: the receive ring between the port reader and the framers. 8192 slots with
// head = last slot read and tail = last slot written, so it holds at most 8191 bytes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvix {

class ByteRing {
public:
    static constexpr uint32_t kSlots = 8192;

    uint32_t count() const { return (tail_ - head_ + kSlots) % kSlots; }
    // Room as the reader measures it: a chunk is taken only when its size is below this.
    uint32_t freeSpace() const { return kSlots - count(); }

    bool push(uint8_t b) {
        if (count() == kSlots - 1) {
            return false;
        }
        tail_ = (tail_ + 1) % kSlots;
        slots_[tail_] = b;
        return true;
    }

    bool pop(uint8_t& b) {
        if (count() == 0) {
            return false;
        }
        head_ = (head_ + 1) % kSlots;
        b = slots_[head_];
        return true;
    }

    void clear() {
        head_ = tail_ = 0;
        slots_.fill(0);
    }

private:
    std::array<uint8_t, kSlots> slots_{};
    uint32_t head_ = 0;
    uint32_t tail_ = 0;
};

} // namespace orvix
