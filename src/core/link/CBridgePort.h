#pragma once
// The serial port to the bridge box: opens and configures the device, writes whole commands,
// and runs the receive thread ThreadWatchComm, which drains the device into m_QueueRead and
// hands the queued bytes to the framer of the current host protocol.
#include "core/base/UiSink.h"
#include "core/link/ByteRing.h"
#include "core/link/RemotePort.h"
#include "core/link/ReplyState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvix {

inline constexpr const char* kPortOpenError = "Port open error!";
inline constexpr const char* kThreadWatchCommError = "Error while creating ThreadWatchComm, ";
inline constexpr const char* kQueueFullError = "m_QueueRead FULL!";

class CBridgePort {
public:
    // Runs on the receive thread after new bytes were queued.
    using FrameRunner = std::function<void(ByteRing&)>;
    // Runs on the receive thread once when the device goes away (hang-up, I/O error).
    using LostHandler = std::function<void()>;

    static constexpr size_t kReadChunk = 2048;

    CBridgePort(ReplyState& replyState, UiSink& sink);
    ~CBridgePort();
    CBridgePort(const CBridgePort&) = delete;
    CBridgePort& operator=(const CBridgePort&) = delete;

    void setFrameRunner(FrameRunner runner);
    void setLostHandler(LostHandler handler);

    // Open and Close may come from any thread; they take turns, so two closing at once never
    // both join the one receive thread. Close also ends a write the bridge does not drain.
    bool Open(const std::string& name, uint32_t baud);
    void Close();
    size_t ReadAvailable(uint8_t* buffer, size_t maxBytes);
    size_t Write(const uint8_t* bytes, size_t count);
    size_t Write(std::string_view text) {
        return Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    // The port-open test used everywhere: 1 while open and the receive thread may run. A port
    // whose device went away is no longer open.
    bool isOpen() const { return connected_.load(std::memory_order_acquire); }
    // The device went away while open (unplugged cable, vanished tty); cleared by Close and Open.
    bool lost() const { return lost_.load(std::memory_order_acquire); }
    // Counts successful opens, so that a report about one session is not applied to the next.
    uint64_t session() const { return session_.load(std::memory_order_acquire); }
    std::string portName() const;
    uint32_t baud() const { return baud_; }
    // Write time-out multiplier in ms per byte: 19200 / baud, so 0 at 38400 baud and above.
    uint32_t writeTimeoutMultiplier() const { return writeMultiplier_; }

    // The receive thread's handling of one chunk read from the device: queue it whole or drop
    // it whole with a message. Public so the rule can be exercised without a device.
    void queueChunk(const uint8_t* bytes, size_t count);
    // Runs the frame runner over what is queued, as the receive thread does after each read.
    void frameQueued() {
        if (runner_) {
            runner_(ring_);
        }
    }
    ByteRing& queue() { return ring_; }

    // Linux has no device namespace prefix: a bare name such as "ttyUSB0" lives under /dev,
    // anything with a '/' is a path and is used as given (so is a remote "rfc2217://HOST:PORT"
    // or "socket://HOST:PORT", which opens a TCP connection in place of a device).
    static std::string devicePath(const std::string& name);

private:
    void threadWatchComm();
    void markLost();
    void releaseHandles();
    void closeLocked();
    size_t writeLocked(const uint8_t* bytes, size_t count);

    ReplyState& reply_;
    UiSink& sink_;
    FrameRunner runner_;
    LostHandler lostHandler_;
    ByteRing ring_;

    mutable std::mutex nameMutex_;
    std::string name_;
    int fd_ = -1;
    int wakeFd_ = -1;
    uint32_t baud_ = 0;
    uint32_t writeMultiplier_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> lost_{false};
    std::atomic<uint64_t> session_{0};
    // Held by Open and Close for their whole run.
    std::mutex lifeMutex_;
    std::mutex writeMutex_;
    std::thread receiver_;
    // Set while the port is a TCP connection to a serial server instead of a local device.
    std::unique_ptr<RemotePort> remote_;
};

} // namespace orvix
