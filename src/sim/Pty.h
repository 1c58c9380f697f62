#pragma once
// The pseudo-terminal the virtual bridge serves on. The host opens the slave side like any
// serial device; the bridge holds the master. Waiting covers the host coming and going: a
// closed slave shows as a hang-up on the master, and while nobody has the slave open the bridge
// sleeps on inotify events of the slave node (with a slow fallback tick) instead of spinning.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvix::sim {

class Pty {
public:
    using Clock = std::chrono::steady_clock;
    enum class Event { Woken, Readable, Writable, Timeout, HostGone, HostBack };

    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens the master, puts the slave in raw 8N1 mode at `baud` and arms the wake-up.
    bool open(uint32_t baud, std::string* error);
    const std::string& slavePath() const { return slavePath_; }
    bool isOpen() const { return master_ >= 0; }
    bool hostPresent() const { return hostPresent_; }

    // Ends the current and every later wait(). Safe from any thread.
    void wake();

    // Sleeps until the master has input, can take output (when asked), the host closes or
    // reopens the slave, the deadline passes, or wake() was called.
    Event wait(std::optional<Clock::time_point> deadline, bool wantWrite);

    // > 0 bytes read, 0 nothing there, -1 the host has gone.
    long read(uint8_t* buf, std::size_t size);
    // Bytes taken (0 when the terminal's buffer is full), -1 the host has gone.
    long write(const uint8_t* data, std::size_t size);
    // After a read or write reported the host gone: drop what is buffered and wait for the
    // next host.
    void hostGone();
    // Discards whatever is buffered in both directions.
    void flush();
    // The output speed the host has set on the slave; 0 when it cannot be read.
    uint32_t hostBaud() const;

    // Waits until the host has read what was written to it, or `limit` passes: closing the
    // master throws away whatever the host has not read yet, while a real bridge's last reply
    // is already on the wire when its cable comes out.
    void waitHostRead(std::chrono::milliseconds limit) const;
    // Makes the slave node vanish: the host's next read sees a hang-up.
    void closeMaster();

private:
    bool masterHungUp() const;
    void drainNotifications();

    int master_ = -1;
    int wakeFd_ = -1;
    int notifyFd_ = -1;
    bool hostPresent_ = false;
    std::string slavePath_;
};

} // namespace orvix::sim
