#pragma once
// The bridge box: frames the host's command text, carries each command out on the target and
// produces the reply text. No transport and no timing here; the virtual bridge feeds it the
// bytes read from the pseudo-terminal and writes the replies back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::sim {

class Target;
class IspTarget;
class BootLoader;
class UpgradeMode;

// Replies of the bridge. Every reply ends with '#' and two characters, because the host's
// framer completes a reply two characters after the '#'.
inline constexpr std::string_view kReplyPowerAck = "+$OK#OK"; // "$SD", "$set_status"
inline constexpr std::string_view kReplyAck = "$OK#OK";       // writes, "$ZQdevAddr", "$SLAS"
inline constexpr std::string_view kReplyNack = "$NACK#ER";    // the chip did not acknowledge
inline constexpr std::string_view kReplyError = "$ERR#ER";    // unknown or malformed command

struct FramedCommand {
    std::string text; // the command bytes exactly as received, end marker included
    std::size_t end;  // offset just past the command's last byte in the chunk that completed it
};

// Splits the host's byte stream into commands. A command runs from '$' (or "+$") to its end
// marker: '#' and two more characters, or a bare '#' for "$SLAG#" and "$SLAS..#". A '$' inside
// an unfinished command starts a new one; bytes between commands are skipped. In line mode
// (the target-stream protocols) a CR or LF also ends a command, and text without '$' forms one.
// A program frame ("+$pf", address, count, data, '#', 'O', 0x00) is binary: it ends where its
// count says, whatever bytes its data holds, and a lone 'K' right after it is its confirmation.
class CommandFramer {
public:
    static constexpr std::size_t kMaxCommandLength = 512;

    void setLineMode(bool on) { lineMode_ = on; }
    // The bridge's upgrade mode: 'U' and 'R' start binary frames of fixed length, and a lone
    // '#' or 'E' between units is a command of its own.
    void setUpgradeMode(bool on) { upgradeMode_ = on; }
    void feed(std::span<const uint8_t> bytes, std::vector<FramedCommand>& out);
    void reset();

private:
    enum class State { Idle, Body, Tail, Line, Frame };
    void startCommand(bool plus);
    void complete(std::size_t end, std::vector<FramedCommand>& out);

    std::string buf_;
    State state_ = State::Idle;
    int tailLeft_ = 0;
    bool plus_ = false;
    bool lineMode_ = false;
    bool upgradeMode_ = false;
    bool afterFrame_ = false; // the last unit was a program frame: a 'K' confirms it
    std::size_t frameLength_ = 0;
};

class Bridge {
public:
    explicit Bridge(Target& target);

    // Stream modes: the host talks to the target's own UART; commands end with CR, nothing is
    // answered, writes still reach the register file, and "data=N" picks the stream's content.
    void setStreamMode(bool on);
    bool streamMode() const { return streamMode_; }

    void feed(std::span<const uint8_t> bytes, std::vector<FramedCommand>& out) {
        framer_.feed(bytes, out);
    }
    // The host went away: forget any half-received command.
    void reset() { framer_.reset(); }

    // Carries out one complete command; the reply text, or nothing in a stream mode and for
    // text ending in "#ER" (the bridge's own error replies echoed back).
    std::optional<std::string> execute(std::string_view command);

    uint8_t sevenBitAddress() const { return sevenBitAddress_; }

    // The chip's flash side: program frames, "K" and the ISP commands go there.
    void setIsp(IspTarget* isp) { isp_ = isp; }
    // The chip's bootloader registers (writes to 0xC1..0xC5 go there).
    void setBootLoader(BootLoader* boot) { boot_ = boot; }
    // The bridge's own firmware upgrade after "$self_upgrade#OK".
    void setUpgrade(UpgradeMode* upgrade) { upgrade_ = upgrade; }
    // Extra time the last executed unit takes before its reply (a calibration measures first).
    std::chrono::milliseconds lastReplyDelay() const { return lastDelay_; }

private:
    std::string reply(std::string_view command);
    std::string read50(const std::vector<uint32_t>& fields);
    std::string read7(const std::vector<uint32_t>& fields);
    std::string writeRegisters(uint32_t slave, std::span<const uint32_t> data);
    bool chipAnswers(uint32_t slave) const;

    Target& target_;
    CommandFramer framer_;
    bool streamMode_ = false;
    uint8_t sevenBitAddress_;
    IspTarget* isp_ = nullptr;
    BootLoader* boot_ = nullptr;
    UpgradeMode* upgrade_ = nullptr;
    std::chrono::milliseconds lastDelay_{0};
};

} // namespace orvix::sim
