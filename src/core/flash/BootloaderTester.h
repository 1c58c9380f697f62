#pragma once
// The bootloader tester without its window: the chip's bootloader registers as a fixed table,
// hand-made read and write requests that a worker carries to the bridge, and a HEX feeder that
// sends each record line byte by byte to the data register, commits it and waits until the
// error-state register reads 0xE0 before the next line.
#include "core/base/UiSink.h"
#include "core/base/WorkerTable.h"
#include "core/flash/IspFlowWorker.h"
#include "core/flash/IspOperations.h"
#include "core/flash/IspPort.h"
#include "core/link/BridgeLink.h"
#include "core/link/ProtocolMode.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct BootCommand {
    const char* state;
    const char* action; // "READ" or "WRITE"
    uint8_t reg;
    uint8_t value;
};

inline constexpr std::array<BootCommand, 8> BootCommandTable = {{
    {"BOOT ENTER", "WRITE", 0xC1, 0x81},
    {"GET STATE", "READ", 0xD3, 0x00},
    {"FLASH ERASE", "WRITE", 0xC2, 0x81},
    {"ERROR STATE", "READ", 0xD1, 0x00},
    {"BOOT VERSION", "READ", 0xD4, 0x00},
    {"SEND DATA", "WRITE", 0xC3, 0x00},
    {"WRITE DATA", "WRITE", 0xC4, 0x00},
    {"BOOT EXIT", "WRITE", 0xC5, 0x81},
}};

inline constexpr int kBootRowEnter = 0;
inline constexpr int kBootRowState = 1;
inline constexpr int kBootRowErase = 2;
inline constexpr int kBootRowError = 3;
inline constexpr int kBootRowVersion = 4;
inline constexpr int kBootRowSendData = 5;
inline constexpr int kBootRowWriteData = 6;
inline constexpr int kBootRowExit = 7;

inline constexpr uint8_t kBootDefaultSlave = 0xC8;
inline constexpr uint8_t kBootErrorNone = 0xE0;
inline constexpr size_t kSendDataMaxBytes = 40;

inline constexpr const char* kBootSampleLine = ":10100000000102030405060708090A0B0C0D0E0F68";
inline constexpr const char* kStatusBootStart = "Start!!";
inline constexpr const char* kStatusBootStop = "Stop!!";
inline constexpr const char* kResultWriteOk = "Write Ok!!";
inline constexpr const char* kResultReadOk = "Read Ok!!";
inline constexpr const char* kMsgSendDataTooLong =
    "SEND DATA holds more than 40 bytes: nothing was sent.";
inline constexpr const char* kMsgFeedBadLine = "HEX line %u is not a record: feed stopped.";
// A request whose reply did not come, or came as the bridge's refusal (the chip did not answer
// on that slave address): the status says so instead of keeping an earlier "Write Ok!!".
inline constexpr const char* kResultWriteNoReply = "Write Fail!! no reply";
inline constexpr const char* kResultReadNoReply = "Read Fail!! no reply";
inline constexpr const char* kResultWriteRefused = "Write Fail!! %s";
inline constexpr const char* kResultReadRefused = "Read Fail!! %s";
// The bootloader refused a fed record and holds the feed; only Stop ends it.
inline constexpr const char* kStatusFeedHeld =
    "HEX Write held at line %u: ERROR STATE %s (Stop ends it)";
// A write of a fed line got no reply: whether the bootloader took it is unknown, so the feed
// cannot go on (sending the line again would add its bytes to what already arrived).
inline constexpr const char* kMsgFeedNoReply =
    "HEX line %u: the bridge did not answer, feed stopped. Enter the bootloader, erase and feed "
    "the file again.";

// The register read of a request: "$ZQ50,…" in 10BIT, "$ZQ7bit,0001#OK" in 7BIT; nothing in the
// other modes.
std::optional<std::string> bootReadCommand(ProtocolMode mode, uint8_t slave, uint8_t reg);
// The register write: "$ZQ10wbit,…" in 10BIT only.
std::optional<std::string> bootWriteCommand(ProtocolMode mode, uint8_t slave, uint8_t reg,
                                            uint8_t value);

// The bytes of a SEND DATA text: everything after the first ':' read as hexadecimal pairs (a
// character that is not a digit counts as 0). nullopt when the text holds more than 40 bytes.
std::optional<std::vector<uint8_t>> parseSendData(std::string_view text);
// A field of the window read as hexadecimal, low byte; nullopt below two characters.
std::optional<uint8_t> bootField(std::string_view text);
// Whether a line of a HEX file is one whole record the bootloader can take.
bool isFeedableRecord(std::string_view line);
// The 1-based number of the first line of a feed file that is not such a record (empty lines
// and CR are passed over); 0 when every line can be fed.
uint32_t firstUnfeedableLine(std::string_view text);

class BootloaderView : public FlashObserver {
public:
    // The value field (two lower-case digits after a read; empty while a read is queued).
    virtual void valueField(const std::string&) {}
    // The worker started or ended.
    virtual void runningChanged(bool) {}
    // The feeder started or ended.
    virtual void feedingChanged(bool) {}
    // The SEND DATA field, as the feeder fills it with each line.
    virtual void sendDataField(const std::string&) {}
};

enum class FeedResult {
    Done,
    Stopped,
    Cancelled,
    BadLine,
    ErrorState,
    TimedOut,
    NotRunning,
    NoReply
};

// What became of the last request of a kind that the worker served.
enum class RequestOutcome { None, Ok, NoReply, Refused, Stopped };

// Whether the worker has the target: the port opened and the chip selected and powered.
enum class TesterLink { Starting, Ready, Failed };

struct FeedOutcome {
    FeedResult result = FeedResult::NotRunning;
    uint32_t lines = 0;                // record lines confirmed with 0xE0
    uint32_t badLine = 0;              // 1-based, for BadLine
    std::optional<uint8_t> errorState; // last value read from 0xD1
};

class BootloaderTester {
public:
    using ModeFn = std::function<ProtocolMode()>;

    BootloaderTester(BridgeLink& link, IspPort& port, UiSink& ui, BootloaderView& view,
                     WorkerTable& workers, ModeFn mode);
    ~BootloaderTester();
    BootloaderTester(const BootloaderTester&) = delete;
    BootloaderTester& operator=(const BootloaderTester&) = delete;

    // Called at each start: end a running connection, if any (see launchHoldingLink).
    void setEndConnection(std::function<void()> fn) { endConnection_ = std::move(fn); }

    // Start: ends a running connection and starts the worker, which owns the port until Stop.
    bool start();
    // Stop: the worker and the feeder end at their next step; never waits.
    void stop();
    bool running() const { return worker_.busy(); }
    bool feeding() const { return feeder_.busy(); }
    bool waitStopped(std::chrono::milliseconds limit);

    // Read/Write of the window. Nothing is queued when a field is too short, a request of that
    // kind is already pending, or the protocol mode has no such command; false then.
    bool requestRead(std::string_view slave, std::string_view reg);
    bool requestWrite(std::string_view slave, std::string_view reg, std::string_view value);
    // A SEND DATA write: each byte of the line to the register in its own write.
    bool requestSendData(std::string_view slave, std::string_view reg, std::string_view line);
    bool readPending() const;
    bool writePending() const;
    // The outcome of the last read or write the worker served (a SEND DATA write is Ok only
    // when every byte was answered).
    RequestOutcome lastRead() const;
    RequestOutcome lastWrite() const;
    // Waits until the worker has tried to open the port and select the chip; Starting when
    // `limit` passed first.
    TesterLink waitLinkChecked(std::chrono::milliseconds limit);
    // Waits until no request is pending; false on stop or when `limit` passes.
    bool waitIdleRequests(std::chrono::milliseconds limit);

    std::string value() const;
    std::string resultText() const;
    // The command texts of the queued requests (empty when none).
    std::string pendingReadCommand() const;
    std::string pendingWriteCommand() const;

    // HEX Write: feeds the file while the worker runs. `holdLimit` bounds how long a line may
    // wait for 0xE0 (zero: until Stop).
    bool startFeed(std::string path, std::string slave,
                   std::chrono::milliseconds holdLimit = std::chrono::milliseconds(0));
    bool waitFeedDone(std::chrono::milliseconds limit) { return feeder_.waitIdle(limit); }
    FeedOutcome feedOutcome() const;
    // The feeder body, for callers that run it on their own thread.
    FeedOutcome feed(std::stop_token stop, const std::string& path, const std::string& slave,
                     std::chrono::milliseconds holdLimit);

    struct Figures {
        uint64_t commands = 0;
        uint64_t bytesOut = 0;
        uint64_t bytesIn = 0;
    };
    Figures figures() const;

private:
    struct Pending {
        bool set = false;
        std::string command;
        std::vector<std::string> perByte; // SEND DATA: one write per byte
        std::vector<uint8_t> bytes;
    };
    void runWorker(std::stop_token stop);
    RequestOutcome serveWrite(std::stop_token stop, const Pending& w);
    RequestOutcome serveRead(const Pending& r);
    // One exchange judged: answered, and not the bridge's refusal.
    RequestOutcome judged(const std::string& cmd);
    std::string writeFailText(RequestOutcome out) const;
    bool exchange(const std::string& cmd);
    void setResult(std::string text);
    bool waitFor(std::stop_token stop, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& done);

    BridgeLink& link_;
    IspPort& port_;
    UiSink& ui_;
    BootloaderView& view_;
    ModeFn mode_;
    std::function<void()> endConnection_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Pending read_;
    Pending write_;
    std::string value_;
    std::string result_;
    RequestOutcome lastRead_ = RequestOutcome::None;
    RequestOutcome lastWrite_ = RequestOutcome::None;
    TesterLink linkState_ = TesterLink::Starting;
    FeedOutcome outcome_;
    Figures figures_;

    FlowWorker worker_;
    FlowWorker feeder_;
};

} // namespace orvix
