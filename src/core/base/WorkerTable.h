#pragma once
// The 18 worker slots. Starting a worker first stops the thread in its slot; stopping asks the
// worker to end, wakes its waits and joins it. No thread is ever killed.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace orvix {

enum WorkerSlot : int {
    kSlotGraphFeeder = 0,
    kSlotDisplayDecoder = 1,
    kSlotPollWorker = 2,
    kSlotRegisterRead = 4,
    kSlotRegisterWrite = 5,
    kSlotHexWrite = 6,
    kSlotIspRead = 7,
    kSlotIspWrite = 8,
    kSlotConsoleSend = 9,
    kSlotBootloader = 10,
    kSlotBootloaderFeeder = 11,
    kSlotBridgeUpgrade = 13,
    kSlotConfigGenerator = 14,
    kSlotHexCompare = 15,
    kSlotI2cScript = 16,
};

// What a slot's worker does, for messages: "register read", "I2C script", ...
const char* workerSlotName(int slot);

// Names the calling thread for ps, top and perf (the kernel keeps the first 15 characters).
void nameThisThread(std::string_view name);

class WorkerTable {
public:
    static constexpr int kSlots = 18;
    using Work = std::function<void(std::stop_token)>;
    // Told, on the failing worker's thread, when a worker ended by an exception: the slot and
    // what the exception said. The worker's operation is over and counts as failed.
    using FailureHandler = std::function<void(int slot, const std::string& what)>;

    ~WorkerTable() { stopRange(0, kSlots - 1); }

    void start(int slot, Work work);
    void stop(int slot);
    // Stops slots first..last inclusive.
    void stopRange(int first, int last);
    // Which worker each slot holds: every start gives its slot a new number.
    using Generations = std::array<uint64_t, kSlots>;
    Generations generations() const;
    // Stops, of slots first..last, only the workers that were there when `seen` was taken: a
    // worker started since then (a tool that ends a connection and starts its own worker at
    // once) is left running.
    void stopRangeSeen(int first, int last, const Generations& seen);
    bool running(int slot) const;
    void setFailureHandler(FailureHandler handler);
    // The stop token of the slot worker running on the calling thread; one that never stops on
    // any other thread. Lets a wait deep inside a worker end when its slot is stopped.
    static std::stop_token currentStop();

private:
    void reportFailure(int slot, const std::string& what);

    mutable std::mutex mutex_;
    std::array<std::jthread, kSlots> threads_;
    std::mutex handlerMutex_;
    FailureHandler failureHandler_;
    Generations generations_{};
    uint64_t started_ = 0;
};

} // namespace orvix
