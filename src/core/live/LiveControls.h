#pragma once
// What the setting bar and the live data panel feed to core: the texts and switches the
// connection and the poll loop read while they run.
#include <atomic>
#include <mutex>
#include <string>

namespace orvix {

class LiveControls {
public:
    void setPortName(std::string s) { set(portName_, std::move(s)); }
    void setDeviceName(std::string s) { set(deviceName_, std::move(s)); }
    void setReadText(std::string s) { set(readText_, std::move(s)); }
    std::string portName() const { return get(portName_); }
    std::string deviceName() const { return get(deviceName_); }
    std::string readText() const { return get(readText_); }

    // The "Read" check box: off pauses the three polling workers.
    std::atomic<bool> readEnabled{true};
    // Leading data bytes dropped from each reply, 0..2047.
    std::atomic<int> shift{0};
    // Polls per second, 1..100.
    std::atomic<int> pollRate{100};
    // "Integer" radio button (else "Byte").
    std::atomic<bool> integerView{false};

private:
    void set(std::string& field, std::string v) {
        std::lock_guard lock(mutex_);
        field = std::move(v);
    }
    std::string get(const std::string& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    mutable std::mutex mutex_;
    std::string portName_;
    std::string deviceName_;
    std::string readText_ = "80 81 82 83";
};

} // namespace orvix
