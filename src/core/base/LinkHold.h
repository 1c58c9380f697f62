#pragma once
// Whether a tool has the link to itself. A tool that programs the chip opens the port and talks
// to the bridge on its own; while it does, the connection must neither connect (its polling would
// interleave with the tool's commands) nor disconnect (it would close the port under the tool).
#include <atomic>
#include <utility>

namespace orvix {

class LinkHold {
public:
    // Held from taking to release (or destruction). Several holds may overlap: the link is free
    // once the last one is released.
    class Scope {
    public:
        Scope() = default;
        explicit Scope(LinkHold& hold) : hold_(&hold) {
            hold_->count_.fetch_add(1, std::memory_order_acq_rel);
        }
        Scope(Scope&& other) noexcept : hold_(std::exchange(other.hold_, nullptr)) {}
        Scope& operator=(Scope&& other) noexcept {
            if (this != &other) {
                release();
                hold_ = std::exchange(other.hold_, nullptr);
            }
            return *this;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { release(); }

        void release() {
            if (hold_ != nullptr) {
                std::exchange(hold_, nullptr)->count_.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        bool holds() const { return hold_ != nullptr; }

    private:
        LinkHold* hold_ = nullptr;
    };

    Scope take() { return Scope(*this); }
    bool held() const { return count_.load(std::memory_order_acquire) > 0; }

private:
    std::atomic<int> count_{0};
};

} // namespace orvix
