// Worker slots: a worker that throws ends as a failure that is reported, never the process.
#include "core/base/WorkerTable.h"
#include "core/base/WorkerGuard.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvix {
namespace {

TEST(WorkerTable, AThrowingWorkerIsReportedAndTheSlotStaysUsable) {
    WorkerTable workers;
    std::mutex m;
    std::vector<std::string> failures;
    workers.setFailureHandler([&](int slot, const std::string& what) {
        std::lock_guard lock(m);
        failures.push_back(std::string(workerSlotName(slot)) + ": " + what);
    });
    workers.start(kSlotRegisterRead,
                  [](std::stop_token) { throw std::runtime_error("bad reply"); });
    workers.start(kSlotHexCompare, [](std::stop_token) { throw 42; });
    workers.stop(kSlotRegisterRead);
    workers.stop(kSlotHexCompare);
    {
        std::lock_guard lock(m);
        // The two workers run at once, so their reports may come in either order.
        std::sort(failures.begin(), failures.end());
        EXPECT_EQ(failures, (std::vector<std::string>{"HEX compare: unknown exception",
                                                      "register read: bad reply"}));
    }
    // The slot takes the next worker as before.
    std::atomic<bool> ran{false};
    workers.start(kSlotRegisterRead, [&](std::stop_token) { ran = true; });
    EXPECT_TRUE(test::waitUntil([&] { return ran.load(); }));
}

TEST(WorkerTable, WithoutAHandlerAThrowingWorkerStillEndsOnlyItself) {
    WorkerTable workers;
    workers.start(kSlotConsoleSend, [](std::stop_token) { throw std::bad_alloc(); });
    workers.stop(kSlotConsoleSend);
    EXPECT_EQ(runCaught([] { throw std::logic_error(""); }), "exception without a message");
    EXPECT_EQ(runCaught([] {}), "");
}

} // namespace
} // namespace orvix
