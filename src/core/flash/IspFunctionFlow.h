#pragma once
// The ISP dialog without its window: a flash range read into HEX record rows (16-byte rows, or
// 8-word rows on word chips), the information area read whole or as its configuration bytes
// with three PASS/FAIL judgements, one flash row written back, and the information area erased
// and rewritten from two 8-byte slots with its calibration bytes kept. A write counts only once
// what it wrote reads back the same; it is then followed by its re-read. Reads run in worker
// slot 7 and writes in slot 8; every run opens the port itself and closes it at its end.
#include "core/base/UiSink.h"
#include "core/base/WorkerTable.h"
#include "core/flash/HexRecordRows.h"
#include "core/flash/IspFlowWorker.h"
#include "core/flash/IspOperations.h"
#include "core/flash/IspPort.h"
#include "core/link/BridgeLink.h"
#include "core/link/ChipModels.h"
#include "core/production/ProductionRecord.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

inline constexpr const char* kIspSettingKey = "ISPSetting";
inline constexpr const char* kIspSettingDefault = "00000020";

inline constexpr const char* kStatusReadDone = "fHandle!";
inline constexpr const char* kStatusInfoWriteSuccess = "Write Information success !";
inline constexpr const char* kStatusInfoWriteFail = "Write Information fail !";
inline constexpr const char* kStatusInformationErase = "Information Erase";
inline constexpr const char* kMsgInfoReadError = "Information Read Error! ";
inline constexpr const char* kMsgInfoEraseError = "Information Erase Error!! ";
inline constexpr const char* kMsgInfoLocked = "Lock!!";
inline constexpr const char* kMsgDataTooLong =
    "Data holds more than 16 bytes: the first 16 are written.";
inline constexpr const char* kMsgDataEmpty = "Data is empty: nothing was written.";
inline constexpr const char* kMsgDataNotHex =
    "Data \"%s\" is not hexadecimal byte pairs: nothing was written.";
inline constexpr const char* kMsgDataOddLength =
    "Data \"%s\" has an odd number of hexadecimal digits: nothing was written.";
inline constexpr const char* kMsgInfoAreaOutside =
    "The information area of this chip (0x%04X-0x%04X) lies outside 0xFF00-0xFFFF: nothing was "
    "written.";
inline constexpr const char* kMsgNoInfoArea =
    "This chip has no information area: nothing was written.";
inline constexpr const char* kMsgCalibrationRead =
    "The calibration byte at 0x%04X could not be read: nothing was erased.";

struct IspRange {
    uint32_t start = 0x0000;
    uint32_t end = 0x0020;
};

// "ISPSetting": four hexadecimal digits of the start, four of the end.
IspRange parseIspSetting(std::string_view text);
std::string formatIspSetting(const IspRange& r);
// A field read as hexadecimal (leading digits; 0 without any).
uint32_t hexFieldValue(std::string_view text);
// The range Read uses: an end not above the start becomes start + 16.
IspRange effectiveReadRange(IspRange r);

// Why a data text cannot be written, or empty when it can: blanks are dropped, and what remains
// must be pairs of hexadecimal digits. An empty text is refused unless `emptyOk`.
std::string dataTextError(std::string_view text, bool emptyOk = false);

// A data text as the bytes of a 16-byte slot: 0xFF first, blanks dropped, pairs of hexadecimal
// digits from byte 0 on. `truncated` tells whether more than 16 bytes were given.
std::array<uint8_t, 16> parseDataSlot(std::string_view text, bool* truncated = nullptr);

enum class IspWriteMode { Info = 0, Flash = 1, None = 2 };

struct IspWriteRequest {
    IspWriteMode mode = IspWriteMode::None;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t length = 0;
    std::array<std::array<uint8_t, 16>, 2> slotBytes{};
    // How many bytes of each slot its data text gave; the rest of the slot is padding (0xFF).
    std::array<size_t, 2> given{};
    bool truncated = false;
    // Why the request must not be carried out (a data text that is not hexadecimal); empty when
    // it may.
    std::string refusal;
};

// Write of the dialog from its Type, Length, Address and Data fields and the list's rows.
IspWriteRequest writeRequestFor(std::string_view type, std::string_view length,
                                std::string_view address, std::string_view data,
                                const std::vector<HexRecordRow>& rows);
// The sub-write dialog from the clicked row (and the row after it for information rows) with
// its two Data fields.
IspWriteRequest subWriteRequestFor(const std::vector<HexRecordRow>& rows, size_t clicked,
                                   std::string_view data1, std::string_view data2);

// The information addresses whose bytes an information write keeps: the chip's further
// calibration bytes, which lie between the two groups the write rewrites (none on chips without
// them).
std::vector<uint32_t> keptInfoAddresses(const ChipModel& chip);

// The three judgement rows of CON Read from the six configuration values.
std::array<HexRecordRow, 3> conJudgementRows(const ChipModel& chip,
                                             const std::array<uint8_t, 6>& values);
// The six configuration addresses of the chip.
std::array<uint32_t, 6> conAddresses(const ChipModel& chip);

enum class IspJob { Read, AllRead, ConRead, FlashWrite, InfoWrite };

class IspFunctionView : public FlashObserver {
public:
    virtual void rowsCleared() {}
    virtual void rowAdded(const HexRecordRow&) {}
    // Read moved the end field (start ≥ end).
    virtual void rangeEndShown(uint32_t) {}
    // The worker has ended; busy() is false from here on.
    virtual void finished(IspJob, bool /*good*/) {}
};

class IspFunctionFlow {
public:
    using ChipIndexFn = std::function<int()>;

    IspFunctionFlow(BridgeLink& link, IspPort& port, UiSink& ui, IspFunctionView& view,
                    WorkerTable& workers, ChipIndexFn chipIndex);
    ~IspFunctionFlow();
    IspFunctionFlow(const IspFunctionFlow&) = delete;
    IspFunctionFlow& operator=(const IspFunctionFlow&) = delete;

    // Called at each start: end a running connection, if any (see launchHoldingLink).
    void setEndConnection(std::function<void()> fn) { endConnection_ = std::move(fn); }
    // Every CON Read hands its production record (the CON judgement) here when it ends, on the
    // worker thread. Set before a start; unset: nothing is recorded.
    void setRecordSink(production::RecordSink sink) { recordSink_ = std::move(sink); }

    // The buttons; false when nothing was started (busy).
    bool startRead(IspRange range);
    bool startAllRead();
    bool startConRead();
    // A write re-reads `reread` after a good flash write (CON Read after an information write).
    bool startWrite(const IspWriteRequest& request, IspRange reread);
    void stop();
    bool busy() const;
    bool waitIdle(std::chrono::milliseconds limit);

    // Open and Save of the list; refused while busy.
    bool openRows(const std::filesystem::path& path);
    std::filesystem::path saveRows(const std::filesystem::path& folder);

    std::vector<HexRecordRow> rows() const;
    const ChipModel& chip() const;

    // The worker bodies, for callers that run them on their own thread.
    bool runRead(std::stop_token stop, IspRange range);
    bool runAllRead(std::stop_token stop);
    bool runConRead(std::stop_token stop);
    bool runFlashWrite(std::stop_token stop, const IspWriteRequest& w, IspRange reread);
    bool runInfoWrite(std::stop_token stop, const IspWriteRequest& w);

private:
    bool launch(FlowWorker& worker, IspJob job, std::function<bool(std::stop_token)> body);
    bool beginRun(IspContext& ctx);
    bool endRead(bool good);
    void clearRows();
    void addRow(HexRecordRow row);
    IspContext contextFor(std::stop_token stop);
    // Reads the blocks a flash write sent and compares the bytes its data text gave.
    bool readBackFlash(IspContext& ctx, const IspWriteRequest& w);
    void recordCon(std::chrono::steady_clock::time_point started, bool pass, std::string_view step,
                   const std::string& status, std::vector<uint8_t> values);

    BridgeLink& link_;
    IspPort& port_;
    UiSink& ui_;
    IspFunctionView& view_;
    ChipIndexFn chipIndex_;
    std::function<void()> endConnection_;
    production::RecordSink recordSink_;
    FlashImage emptyImage_;
    mutable std::mutex rowsMutex_;
    std::vector<HexRecordRow> rows_;
    FlowWorker reader_;
    FlowWorker writer_;
};

} // namespace orvix
