#pragma once
// The in-system programming operations over the bridge: program frames, erase, verify, device
// checksum, information bytes and the ring-oscillator calibration. Each runs on the caller's
// worker thread, reports through the caller's observer and message boxes, and returns whether it
// succeeded. A stop request ends an operation at its next block or row, as failed and silently.
#include "core/base/UiSink.h"
#include "core/flash/FlashImage.h"
#include "core/flash/IspPort.h"
#include "core/link/BridgeLink.h"
#include "core/link/ChipModels.h"

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace orvix {

// Bar colours (RGB).
inline constexpr uint32_t kBarBlack = 0x000000;
inline constexpr uint32_t kBarBlue = 0x0000FF;
inline constexpr uint32_t kBarGreen = 0x00FF00;
inline constexpr uint32_t kBarRed = 0xFF0000;
// Progress bars of the flash tools run from 0 to this.
inline constexpr int kProgressRange = 1000;

// Status bytes of flash replies.
inline constexpr uint8_t kStatusProgrammed = 0x83;
inline constexpr uint8_t kStatusAddressFail = 0xFD;
inline constexpr uint8_t kStatusLocked = 0xFE;
inline constexpr uint8_t kStatusErased = 0x8A;
inline constexpr uint8_t kStatusInfoRead = 0x89;
inline constexpr uint8_t kStatusRingCal = 0xEC;
inline constexpr uint8_t kStatusProgramTimeFail = 0xFC;

inline constexpr uint32_t kInfoProgramTime = 0x2710;

// Messages (boxes) and status texts.
inline constexpr const char* kMsgNoBlockReply = "cannot receive data!";
inline constexpr const char* kMsgProgramAddress = "program fail,response[0xfd] address fail.";
inline constexpr const char* kMsgProgramLocked = "program fail,response[0xfe] Locking.";
inline constexpr const char* kMsgProgramOther = "program fail,response[0x%x].";
inline constexpr const char* kMsgVerifyNoData = "Verify error!\n cannot receive data!";
inline constexpr const char* kMsgVerifyAddress = "Verify error! \n Address : 0x%04X";
inline constexpr const char* kMsgChecksumRead = "cannot recevie checksum data![read]";
inline constexpr const char* kMsgChecksumBare = "cannot recevie checksum data![0x83]";
inline constexpr const char* kMsgChecksumFail = "CheckSum Fail!!";
inline constexpr const char* kMsgEraseNoReply = "Flash erase fail";
inline constexpr const char* kMsgEraseFail = "Erase fail [0x%02X]";
inline constexpr const char* kMsgInfoEraseFail = "Info erase fail";
inline constexpr const char* kMsgInfoWriteError = "Information Write Error! ";
inline constexpr const char* kMsgInfoWriteTime = "program time addr[0x%x] fail";
inline constexpr const char* kMsgInfoWriteAddress = "address addr[0x%x] fail";
inline constexpr const char* kMsgRingCalFail =
    "Ring Cal. Fail \n Turn OFF/ON Vorlan7100 and Try again";
inline constexpr const char* kStatusSkipBlock = "Address[0x%4.4X], (%d)";
inline constexpr const char* kStatusSendBlock = "Address[0x%4.4X] , (%d)";
inline constexpr const char* kStatusVerifyRow = "Verify Address :[0x%04X] ";
// The second conversion really is "%0x" followed by the text "04X".
inline constexpr const char* kStatusChecksumPass = "CheckSum Pass!![%04X : %0x04X]";
inline constexpr const char* kStatusEraseRunning = " Flash erase running...";
inline constexpr const char* kStatusEraseDone = " Erase Success!";
inline constexpr const char* kStatusInfoEraseRunning = " Info erase running...";
inline constexpr const char* kStatusInfoEraseDone = " Info Erase Success!";
inline constexpr const char* kStatusRingCalSlash = "RingCal /";
inline constexpr const char* kStatusRingCalBar = "RingCal |";

// Flash command words.
std::string cmdIspReadFlash(uint32_t address, uint32_t count);
std::string cmdIspEraseChip(uint32_t first, uint32_t last);
inline constexpr const char* kCmdInfoErase = "$zq5x_infor_erase#OK";
std::string cmdIspReadInfo(uint32_t address);
std::string cmdIspWriteInfo(uint32_t address, uint32_t value);
std::string cmdDeviceChecksum(uint32_t codeSize);
inline constexpr const char* kCmdRingCal = "$ringcal_ZQ50#OK";
inline constexpr const char* kCmdBlockDone = "K";

// "+$pf", address high and low, count high and low, the data, '#', 'O', 0x00.
std::vector<uint8_t> BuildProgramFrame(uint32_t address, std::span<const uint8_t> data);

// Progress, status line and bar colour of the calling tool.
class FlashObserver {
public:
    virtual ~FlashObserver() = default;
    virtual void status(const std::string&) {}
    virtual void progress(int /*position, 0..kProgressRange*/) {}
    virtual void barColour(uint32_t /*rgb*/) {}
};

struct IspContext {
    BridgeLink& link;
    IspPort& port;
    UiSink& ui;
    FlashObserver& observer;
    const FlashImage& image;
    const ChipModel& chip;
    std::stop_token stop;
};

bool ProgramImage(IspContext& ctx, uint32_t blockSize, bool waitForReplyText = false);
// One program frame at `address`, confirmed with "K" and judged; shows the failure messages.
bool SendProgramBlock(IspContext& ctx, uint32_t address, std::span<const uint8_t> data);
// Blocks of 16 words from eraseStart to lastAddress, then CompareDeviceChecksum.
bool ProgramWordImage(IspContext& ctx, bool verify);
bool CompareDeviceChecksum(IspContext& ctx, bool verify);
bool VerifyImage(IspContext& ctx);
bool VerifyWordImage(IspContext& ctx);
bool EraseCode(IspContext& ctx);
bool EraseInfo(IspContext& ctx);

struct InfoByte {
    bool replied = false;
    uint8_t status = 0;
    uint8_t value = 0xFF;
};
InfoByte ReadInfoByte(IspContext& ctx, uint32_t address);

enum class InfoWrite { Written, NoReply, Rejected /* 0xFC or 0xFD: skip the rest of the group */ };
InfoWrite WriteInfoByte(IspContext& ctx, uint32_t address, uint8_t value);

struct FlashRow {
    bool replied = false;
    std::vector<uint8_t> bytes; // 16, or 32 for 16 words of a word-organised chip
};
FlashRow ReadFlashRow(IspContext& ctx, uint32_t address, uint32_t count);

struct RingCalResult {
    bool received = false;
    uint8_t value = 0;
    uint8_t complement = 0;
    bool pass() const { return received && value == static_cast<uint8_t>(~complement); }
};
bool StartRingCal(IspContext& ctx);
RingCalResult AwaitRingCalResult(IspContext& ctx);

// The byte at character offset k of a reply read as two hexadecimal digits; nullopt when the
// reply is too short or they are not digits.
std::optional<uint8_t> replyByte(std::string_view reply, size_t k);

} // namespace orvix
