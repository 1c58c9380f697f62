#pragma once
// The register map's model and its two workers: the pending flags of the 255 registers, the
// values last read, the read worker (batches of four, slot 4) and the write worker (slot 5)
// that always chains into a read-back. Both pause live polling while they use the link.
#include "core/tools/LiveLink.h"
#include "core/tools/RegisterNames.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

// Progress bar colours as Windows colour values (0x00BBGGRR).
inline constexpr uint32_t kRegisterProgressIdle = 0x646464;
inline constexpr uint32_t kRegisterProgressBusy = 0x0000FF;
// The value columns of a register whose read failed.
inline constexpr const char* kRegisterFailed = "-";
// Reply wait of both register commands.
inline constexpr int kRegisterReplyMs = 500;
// A read ends once this many batches in a row got no answer at all: the bridge has gone quiet,
// and every further batch would only wait out its time-out to show "-".
inline constexpr int kRegisterSilentBatches = 2;
inline constexpr const char* kMsgRegisterLinkLost =
    "Register read stopped at 0x%02X: the connection to the bridge has ended.";
inline constexpr const char* kMsgRegisterNoAnswer =
    "Register read stopped at 0x%02X: the bridge does not answer.";

// What the map shows while its workers run; every member may be empty. Called on the worker
// thread.
struct RegisterMapObserver {
    std::function<void(unsigned address)> valueChanged; // H and D of the row changed
    std::function<void(int maximum)> progressRange;
    std::function<void(int position)> progressPosition;
    std::function<void(uint32_t colour)> progressColour;
    std::function<void()> repaint; // pending flags changed: row colours follow
    PollPause::ReadBoxChanged readBoxChanged;
    std::function<void(bool busy)> busyChanged;
};

// One read command's address slots, lowest flagged addresses first; 0xffff marks an empty slot.
using RegisterBatch = std::array<uint32_t, 4>;

inline constexpr const char* kRegisterRangeError = "register outside 0x00-0xFE: %s";

// Register addresses typed by a user: hexadecimal addresses ("28", "0x28"), ranges "10-1f"
// and comma-separated lists of both, in the order given. Empty with *error set when a token is
// not a number or lies outside 0x00..0xFE.
std::vector<int> parseRegisterSelection(std::span<const std::string> tokens, std::string* error);

class RegisterMap {
public:
    RegisterMap(LiveLink live, RegisterMapObserver observer = {});
    // Stops both workers.
    ~RegisterMap();
    RegisterMap(const RegisterMap&) = delete;
    RegisterMap& operator=(const RegisterMap&) = delete;

    void setObserver(RegisterMapObserver observer);

    // "Read All": every register flagged, count 255.
    void flagAll();
    // "Read Select" and the right click: the count is the number of rows given, the flags are
    // exactly the rows inside 0..254.
    void flagRows(std::span<const int> rows);
    bool pending(unsigned address) const;
    uint16_t pendingCount() const { return pendingCount_.load(); }

    // Columns "H" and "D" of a row: "00" until read, "-" after a failed read.
    std::string hText(unsigned address) const;
    std::string dText(unsigned address) const;
    // The value last read, when the last read succeeded.
    std::optional<uint8_t> value(unsigned address) const;

    // Start the read worker in its slot (stopping a read still running).
    void startRead();
    // "Read All", "Read Select" and the menu's "Read": the read still running is stopped first,
    // and only then are the registers flagged, so that it cannot read or clear the new flags.
    void startReadAll();
    void startReadRows(std::vector<int> rows);
    // Start the write worker in its slot (stopping a write still running) with the value text.
    void startWrite(std::string valueText);
    // Closing the window: the running operation ends at its next batch or register and every
    // wait of it ends at once; never blocks.
    void requestStop();
    // Stops both workers and joins them (after requestStop they end at once).
    void stopWorkers();
    bool busy() const { return busy_.load(); }
    // Until no read or write is running or started; false when `limit` passed first.
    bool waitIdle(std::chrono::milliseconds limit);

    // The worker bodies; runWrite does not chain the read-back, startWrite does.
    void runRead(std::stop_token st);
    void runWrite(std::stop_token st, std::string_view valueText);

    // Helpers shared with the command line.
    static uint8_t parseWriteValue(std::string_view text);
    static std::string formatH(uint8_t v);
    static std::string formatD(uint8_t v);

private:
    void setValue(unsigned address, const std::string& h, const std::string& d,
                  std::optional<uint8_t> v);
    // The lowest flagged addresses, at most four; 0 slots used when none is flagged.
    int nextBatch(RegisterBatch& batch) const;
    void launched();
    void finished();
    // A new operation's stop source; the chained read keeps the write's.
    std::stop_source newOperation();
    // `flag` runs on the new worker, after the one it replaces has ended.
    void startReadWith(std::stop_source source, std::function<void()> flag = {});
    // Ends a read whose link went away: the registers not read show "-" and lose their flags.
    void abandonRead(unsigned from, const char* message);
    RegisterMapObserver observerCopy() const;

    LiveLink live_;
    mutable std::mutex observerMutex_;
    RegisterMapObserver observer_;

    std::array<std::atomic<bool>, kRegisterCount> flags_{};
    std::atomic<uint16_t> pendingCount_{0};

    mutable std::mutex valuesMutex_;
    std::array<std::string, kRegisterCount> h_;
    std::array<std::string, kRegisterCount> d_;
    std::array<std::optional<uint8_t>, kRegisterCount> values_;

    std::atomic<bool> restorePolling_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> stopRequest_{false};

    std::mutex stopMutex_;
    std::stop_source operation_;

    std::mutex activeMutex_;
    std::condition_variable activeCv_;
    int active_ = 0;
};

} // namespace orvix
