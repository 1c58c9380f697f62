#pragma once
// The flash side of the simulated chip: code flash and information memory per chip model, and
// the in-system programming units the bridge carries out on them:
//   - the binary program frame "+$pf" a_hi a_lo n_hi n_lo <n data bytes> '#' 'O' 0x00, whose
//     status is answered only when the one-character command "K" follows;
//   - "$isp_read_flash", "$isp_erase_chip", "$zq5x_infor_erase", "$isp_read_if",
//     "$isp_write_if", "$ZQ900_CHECKSUM" and "$ringcal_ZQ50" (answered later, and only once a
//     calibration program sits in flash).
// Word-organised chips (device code 0x96) take word addresses and word counts.
//
// Byte-level interface for the bridge: programFrameLength() tells its command framer where a
// binary frame ends, isIspUnit() which framed units belong here, handle() the reply.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Rng.h"

namespace orvix::sim {

// Status bytes of the flash replies.
namespace isp {
inline constexpr uint8_t kFrameError = 0x80; // "K" without a well-formed frame before it
inline constexpr uint8_t kProgrammed = 0x83; // also the bare checksum reply of a byte chip
inline constexpr uint8_t kFlashRead = 0x88;
inline constexpr uint8_t kInfoRead = 0x89;
inline constexpr uint8_t kErased = 0x8A;
inline constexpr uint8_t kInfoErased = 0x8B;
inline constexpr uint8_t kInfoWritten = 0x8C;
inline constexpr uint8_t kRingCalResult = 0xEC;
inline constexpr uint8_t kProgramTimeFail = 0xFC;
inline constexpr uint8_t kAddressFail = 0xFD;
inline constexpr uint8_t kLocked = 0xFE;

// The program time every host sends with "$isp_write_if"; anything else fails with 0xFC.
inline constexpr uint32_t kInfoProgramTime = 0x2710;
// Calibration programs carry this text within their first 0x200 bytes.
inline constexpr std::string_view kRingCalMarker = "ORVIX-RINGCAL-F";
inline constexpr uint32_t kRingCalArea = 0x200;
// How long the bridge measures before it reports a calibration.
inline constexpr std::chrono::milliseconds kRingCalTime{300};
} // namespace isp

struct IspFaults {
    bool lock = false;       // program frames and the information erase answer 0xFE
    bool ringconBad = false; // calibration bytes fail the complement check; so does RingCal
    double bitflip = 0;      // chance per programmed byte that one of its bits flips
    // Command words answered with nothing: "pf" (the "K" after a frame), "isp_read_flash", ...
    std::set<std::string, std::less<>> mute;
    int programStatus = -1;    // status of every program frame instead of the real one
    int eraseStatus = -1;      // status of "$isp_erase_chip" instead of 0x8A
    int writeInfoResult = -1;  // result of "$isp_write_if" instead of the real one
    bool bareChecksum = false; // "$ZQ900_CHECKSUM" answers the bare status 0x83
    int bootStatus = -1;       // the bootloader's error state after every commit instead of 0xE0
    int upgradeStatus = -1;    // the bridge upgrade's "#" status instead of the real one
};

// Parses "lock,ringcon=bad,bitflip=0.01,mute=K,pfstatus=84,erasestatus=8B,writeif=FC,
// checksum=bare,bootstatus=E1,upgradestatus=FE" on top of what `out` holds. On failure `out` is
// unchanged.
bool parseIspFaults(std::string_view text, IspFaults& out, std::string* error);

struct IspReply {
    std::string text;
    std::chrono::milliseconds delay{0}; // after the unit has arrived
};

struct IspChip {
    std::string_view name;
    uint8_t deviceCode;
    bool wordOrganised;
    uint32_t flashUnits; // bytes, or words for word-organised chips
    uint32_t infoStart;  // information memory, inclusive; none when infoEnd is 0
    uint32_t infoEnd;
    int ringCalFamily; // 0: no calibration program for this chip
};

const IspChip* findIspChip(std::string_view name);

class IspTarget {
public:
    static constexpr std::string_view kProgramFrameStart = "+$pf";
    static constexpr std::size_t kFrameHeader = 8;  // "+$pf", address, count
    static constexpr std::size_t kFrameTrailer = 3; // '#', 'O', 0x00

    // An unknown chip name gives the first model.
    explicit IspTarget(std::string_view chip, uint32_t seed = 1);

    // Total length of the program frame that starts with `head`; 0 while fewer than its eight
    // header bytes are known or when `head` does not start a program frame.
    static std::size_t programFrameLength(std::span<const uint8_t> head);
    // Program frames, "K" and the ISP command texts.
    static bool isIspUnit(std::string_view unit);

    // Carries out one complete unit as framed (command text with its "#OK", or a whole binary
    // frame). nullopt: nothing is answered (a program frame itself, muted commands, a
    // calibration request without a calibration program, units that are not ours).
    std::optional<IspReply> handle(std::string_view unit);

    void setFaults(IspFaults faults);
    // A `mute=WORD` fault names this command word: the bridge leaves it unanswered, whichever
    // side of the bridge the word belongs to (e.g. mute=set_status for a supply that never
    // acknowledges).
    bool isMuted(std::string_view word) const;
    const IspChip& chip() const { return chip_; }

    // Flash and information memory as the chip holds them (tests, tools).
    uint8_t flashByte(uint32_t byteAddress) const;
    std::vector<uint8_t> flashBytes(uint32_t byteAddress, std::size_t count) const;
    uint8_t infoByte(uint32_t address) const;
    // The bootloader's own programming: clears bits like a program frame; false outside flash.
    bool programFlash(uint32_t byteAddress, std::span<const uint8_t> data);
    // The running firmware's own rewrite of an area (erase, then program); false outside flash.
    bool rewriteFlash(uint32_t byteAddress, std::span<const uint8_t> data);
    void eraseFlash();
    IspFaults faults() const;
    void setInfoByte(uint32_t address, uint8_t value);
    // Program frames accepted so far.
    uint64_t framesProgrammed() const;

private:
    std::optional<IspReply> handleLocked(std::string_view unit);
    uint8_t programFrame(std::span<const uint8_t> frame);
    std::string readFlash(uint32_t address, uint32_t count) const;
    std::string eraseChip(uint32_t first, uint32_t last);
    std::optional<IspReply> ringCal();
    std::string checksum(uint32_t end) const;
    bool inInfo(uint32_t address) const;
    void resetInfo();
    void writeCalibration(uint8_t value, bool valid);
    uint32_t flashByteCount() const;

    const IspChip& chip_;
    mutable std::mutex mutex_;
    IspFaults faults_;
    Rng rng_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> info_;
    std::optional<uint8_t> pendingStatus_;
    uint64_t frames_ = 0;
};

} // namespace orvix::sim
