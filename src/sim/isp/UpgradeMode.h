#pragma once
// The bridge's own firmware upgrade. After "$self_upgrade#OK" the bridge takes
//   'U' a_hi a_lo ':' <16 bytes>   one line of the new image at a (a multiple of 16 below 0xF000)
//   'R' a_hi a_lo                  a page of 256 bytes left erased (a multiple of 256)
// each confirmed by the one-character command "#", answered "$SS#OK" with the status SS: 0x92
// taken, 0xFD a bad address, 0xFE locked (fault knob), 0x80 a "#" without a frame before it.
// "E" ends the upgrade: the bridge reports the received image's checksum (sum of the bytes below
// 0xF000, erased bytes counting as 0xFF) and leaves the mode.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::sim {

namespace upgrade {
inline constexpr uint8_t kTaken = 0x92;
inline constexpr uint8_t kAddress = 0xFD;
inline constexpr uint8_t kLocked = 0xFE;
inline constexpr uint8_t kNoFrame = 0x80;
inline constexpr uint32_t kEnd = 0xF000;
inline constexpr std::size_t kLineFrame = 20;
inline constexpr std::size_t kPageFrame = 3;
inline constexpr std::string_view kCommand = "$self_upgrade#OK";
} // namespace upgrade

struct UpgradeResult {
    bool finished = false; // "E" arrived
    uint16_t checksum = 0;
    uint64_t lines = 0;
    uint64_t pages = 0;
    std::vector<uint8_t> image; // 0xF000 bytes as received
};

class UpgradeMode {
public:
    using EventFn = std::function<void(const std::string&)>;

    void setEventLog(EventFn fn) { events_ = std::move(fn); }
    // -1: answer what the frame deserves; otherwise this status to every "#".
    void setForcedStatus(int status) { forced_ = status; }

    bool active() const;
    void begin();
    // A whole 'U' or 'R' frame.
    void frame(std::string_view unit);
    std::string confirm();
    std::string end();

    UpgradeResult result() const;

private:
    mutable std::mutex mutex_;
    bool active_ = false;
    int forced_ = -1;
    std::optional<uint8_t> pending_;
    UpgradeResult result_;
    EventFn events_;
};

} // namespace orvix::sim
