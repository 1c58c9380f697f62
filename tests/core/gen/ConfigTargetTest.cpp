// Writing the configuration into the target through the pending command, and the configuration
// erase, against a stand-in poll loop and against the virtual bridge.
#include "core/gen/ConfigTarget.h"
#include "core/link/BridgeCommands.h"
#include "core/link/ChipModels.h"
#include "sim/VirtualBridge.h"
#include "support/RecordingSink.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace orvix::gen {
namespace {

using namespace std::chrono_literals;

// The pending command as the poll loop serves it: while "polling", every look at the pending
// command finds that the loop has sent it. Over a BridgeLink when one is given.
class FakePoll : public ConfigTargetLink {
public:
    // A null link means there is no direct way to the target: sendCommand then fails and portOpen
    // falls back to the plain flag. The link is borrowed, so it must outlive this object.
    explicit FakePoll(BridgeLink* link = nullptr) : link_(link) {}

    // The look itself plays the poll loop: the first call after a command was queued moves it to
    // sent_ and returns an empty string, which is how the flow learns that its command has gone
    // out. With polling off the command stays where it is and comes back unchanged. The members
    // touched are mutable because the interface makes this call const.
    std::string pendingCommand() const override {
        std::lock_guard lock(m_);
        if (polling && !pending_.empty()) {
            sent_.push_back(pending_);
            pending_.clear();
        }
        return pending_;
    }
    // An empty command counts in queued_ too, so the counter tells how often this was called, not
    // how many commands went out.
    void queuePendingCommand(std::string command) override {
        {
            std::lock_guard lock(m_);
            pending_ = std::move(command);
            ++queued_;
        }
        // Called after the lock is released, so the callback may use this object's own methods;
        // the mutex is not recursive and would deadlock otherwise.
        if (onQueue) {
            onQueue();
        }
    }
    bool portOpen() const override { return link_ ? link_->portUsable() : open; }
    // The command is recorded before the attempt, so direct() also lists commands that failed. The
    // lock is held while the link sends, and the other accessors wait that long.
    bool sendCommand(std::string_view command, int timeoutMs) override {
        std::lock_guard lock(m_);
        direct_.emplace_back(command);
        return link_ && link_->SendCommand(command, 1, 1, timeoutMs) == 1;
    }

    std::vector<std::string> sent() const {
        std::lock_guard lock(m_);
        return sent_;
    }
    std::vector<std::string> direct() const {
        std::lock_guard lock(m_);
        return direct_;
    }
    // Looks without serving: unlike pendingCommand it never moves the command to sent_, so a check
    // made with it does not change what it checks.
    std::string peekPending() const {
        std::lock_guard lock(m_);
        return pending_;
    }
    int queued() const {
        std::lock_guard lock(m_);
        return queued_;
    }

    std::atomic<bool> polling{true};
    // Unlike polling, this flag and the callback below are not synchronised, so set them before a
    // flow runs on another thread. The flag has no effect once a link is given.
    bool open = true;
    std::function<void()> onQueue;

private:
    BridgeLink* link_;
    mutable std::mutex m_;
    mutable std::string pending_;
    mutable std::vector<std::string> sent_;
    std::vector<std::string> direct_;
    int queued_ = 0;
};

// Steps of 0 or 1 ms keep the flows from really waiting. The limit for a held write keeps its
// default here; a test that needs it to expire sets pendingLimit itself.
ConfigFlowTiming quick() {
    ConfigFlowTiming t;
    t.startDelay = 0ms;
    t.pendingStep = 1ms;
    t.settle = 0ms;
    t.eraseCheckStep = 1ms;
    t.eraseChecks = 5;
    return t;
}

TEST(ConfigWrite, PlanWritesEveryItemAndTheMagicCodeLast) {
    ConfigValues values = initialConfigValues();
    values[0] = 8;
    // 1000 is 0x03E8 and does not fit one register, so this item shows how a wide value is split:
    // 0x03 goes to 0xA5 and 0xE8 to 0xA6, high byte first.
    values[4] = 1000;
    const auto plan = configWritePlan(values);
    ASSERT_EQ(plan.size(), 42u);
    EXPECT_EQ(plan.front().reg, 0x47);
    EXPECT_EQ(plan.front().value, 8);
    EXPECT_EQ(plan.back().reg, 0x4A);
    EXPECT_EQ(plan.back().value, 0xAA);
    EXPECT_EQ(plan.back().step, 33);
    int seenA5 = -1;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].reg == 0xA5) {
            seenA5 = static_cast<int>(i);
        }
    }
    // Has to be fatal: if the register were not found, seenA5 would still be -1 and the lines
    // below would index outside the plan.
    ASSERT_GE(seenA5, 0);
    EXPECT_EQ(plan[seenA5].value, 0x03);
    EXPECT_EQ(plan[seenA5 + 1].reg, 0xA6);
    EXPECT_EQ(plan[seenA5 + 1].value, 0xE8);
    // The low byte still carries step 4, the index of the value set above. Steps therefore do not
    // count writes, which is how 42 writes can end at step 33.
    EXPECT_EQ(plan[seenA5 + 1].step, 4);

    // The command pads each field to four lowercase hex digits, while the status line shows the
    // same numbers as two uppercase digits.
    EXPECT_EQ(configWriteCommand(0xC8, 0xA5, 0x03), "$ZQ10wbit,00c8,00a5,0003,0000,0000#OK");
    EXPECT_EQ(configWriteStatus(0xC8, 0x4A, 0xAA), "SLA : 0xC8, 0x4A, 0xAA");
}

TEST(ConfigWrite, EachWriteGoesThroughThePendingCommandInOrder) {
    FakePoll poll;
    const auto plan = configWritePlan(initialConfigValues());
    std::vector<std::string> status;
    std::vector<int> progress;
    std::pair<int, int> range{-1, -1};
    const ConfigFlowObserver obs{[&](const std::string& s) { status.push_back(s); },
                                 [&](int lo, int hi) {
                                     range = {lo, hi};
                                 },
                                 [&](int p) { progress.push_back(p); }};
    const ConfigWriteOutcome r = runConfigWrite(poll, plan, 0xC8, obs, {}, quick());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.writesSent, 42);
    const auto sent = poll.sent();
    ASSERT_EQ(sent.size(), 42u);
    // The initial values put 0 into register 0x47, where the plan test above had set 8. The
    // closing 0xAA does not depend on such an edit.
    EXPECT_EQ(sent.front(), "$ZQ10wbit,00c8,0047,0000,0000,0000#OK");
    EXPECT_EQ(sent.back(), "$ZQ10wbit,00c8,004a,00aa,0000,0000#OK");
    // The upper end equals the step of the last write, so the final progress value of 33 fills the
    // range exactly.
    EXPECT_EQ(range, (std::pair<int, int>{0, 33}));
    EXPECT_EQ(status.back(), "SLA : 0xC8, 0x4A, 0xAA");
    EXPECT_EQ(progress.back(), 33);
}

TEST(ConfigWrite, StopsWhileThePollLoopHoldsAWriteOrGivesUpAtItsLimit) {
    FakePoll poll;
    // The first write is queued but never taken, so the flow stays in its wait for that write and
    // none counts as sent.
    poll.polling = false;
    const auto plan = configWritePlan(initialConfigValues());
    std::atomic<bool> done{false};
    ConfigWriteOutcome r;
    std::stop_source stop;
    std::thread worker([&] {
        r = runConfigWrite(poll, plan, 0xC8, {}, stop.get_token(), quick());
        done = true;
    });
    // Waiting for the queued write makes sure the stop arrives while the write is held, not before
    // the flow has reached it.
    ASSERT_TRUE(test::waitUntil([&] { return poll.queued() == 1; }));
    stop.request_stop();
    EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
    // The outcome is a plain variable written by the worker; only after the join may it be read
    // here.
    worker.join();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.writesSent, 0);

    ConfigFlowTiming limited = quick();
    // No stop is requested this time. The same poll still serves nothing, so the 20 ms limit is
    // what ends the flow, and it must report an error text.
    limited.pendingLimit = 20ms;
    const ConfigWriteOutcome timedOut = runConfigWrite(poll, plan, 0xC8, {}, {}, limited);
    EXPECT_FALSE(timedOut.ok);
    EXPECT_FALSE(timedOut.error.empty());
}

// Every wait of both flows ends at once when the flow is stopped in it: each wait here would
// last an hour otherwise.
TEST(ConfigFlows, StopEndsEveryWait) {
    ConfigFlowTiming hour;
    hour.startDelay = 1h;
    hour.pendingStep = 1h;
    hour.settle = 1h;
    hour.eraseCheckStep = 1h;

    std::stop_source before;
    FakePoll poll;
    // The stop is requested from the range callback. A queue count of 0 shows that the flow
    // honours it before it queues its first write.
    const ConfigWriteOutcome w = runConfigWrite(poll, configWritePlan(initialConfigValues()), 0xC8,
                                                {{}, [&](int, int) { before.request_stop(); }, {}},
                                                before.get_token(), hour);
    EXPECT_TRUE(w.stopped);
    EXPECT_EQ(poll.queued(), 0);

    std::stop_source checks;
    FakePoll held;
    held.polling = false;
    // Requests the stop from inside the queuing call, so it is already set when the flow begins to
    // wait for the erase to be taken. Should the hook fire again, a second request_stop has no
    // effect.
    held.onQueue = [&] { checks.request_stop(); };
    test::RecordingSink sink;
    BridgeLink unused(sink);
    LinkIspPort nowhere(unused, "/nonexistent", "KV2");
    const ConfigEraseOutcome e =
        runConfigErase(held, nowhere, {0xC8, 0x95, "poll"}, {}, checks.get_token(), hour);
    EXPECT_TRUE(e.stopped);
    EXPECT_FALSE(e.sent);

    // Stopped while it waits with the port it opened: the target is powered off and the port
    // closed all the same.
    sim::Options o;
    o.wireDelay = false;
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    BridgeLink link(sink);
    LinkIspPort port(link, bridge.ttyPath(), "KV2");
    FakePoll direct(&link);
    std::stop_source settle;
    const ConfigFlowObserver obs{[&](const std::string& s) {
                                     // Stops only at this status, once the port is open and the
                                     // target has power, so the flow has both to undo.
                                     if (s == kEraseVddPass) {
                                         settle.request_stop();
                                     }
                                 },
                                 {},
                                 {}};
    const ConfigEraseOutcome opened = runConfigErase(
        direct, port, {0xC8, chipModelAt(0).deviceCode, "poll"}, obs, settle.get_token(), hour);
    EXPECT_TRUE(opened.stopped);
    EXPECT_FALSE(opened.sent);
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_EQ(bridge.commandLog().back(), cmdSetStatus(kModeOff));
}

TEST(ConfigErase, WithTheConnectionPollingThePollLoopSendsIt) {
    FakePoll poll;
    // An open port without a link makes the flow leave the sending to the poll loop. The ISP port
    // has a path that does not exist and must not be needed.
    poll.open = true;
    test::RecordingSink sink;
    BridgeLink unused(sink);
    LinkIspPort port(unused, "/nonexistent", "KV2");
    const ConfigEraseOutcome r = runConfigErase(poll, port, {0xC8, 0x95, "poll"}, {}, {}, quick());
    EXPECT_FALSE(r.openedPort);
    EXPECT_TRUE(r.sent);
    // Comparing the whole list also proves that the erase, 0x81 to register 0x35, went out exactly
    // once; the empty direct list rules out a second route.
    EXPECT_EQ(poll.sent(), std::vector<std::string>{"$ZQ10wbit,00c8,0035,0081,0000,0000#OK"});
    EXPECT_TRUE(poll.direct().empty());
}

// Nobody polls: the erase is not sent within its wait and is taken back, so that no later
// connection erases whichever chip it finds.
TEST(ConfigErase, WithoutAPortTheCommandIsWithdrawnAfterItsWait) {
    FakePoll poll;
    poll.open = false;
    poll.polling = false;
    test::RecordingSink sink;
    BridgeLink link(sink);
    LinkIspPort port(link, "/nonexistent/tty", "KV2");
    std::vector<std::string> status;
    const ConfigEraseOutcome r =
        runConfigErase(poll, port, {0xC8, 0x95, "poll"},
                       {[&](const std::string& s) { status.push_back(s); }, {}, {}}, {}, quick());
    EXPECT_FALSE(r.openedPort);
    EXPECT_FALSE(r.vdd);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(status, (std::vector<std::string>{"Port open : Pass", "VDD : Fail"}));
    EXPECT_EQ(poll.peekPending(), "");
    EXPECT_TRUE(poll.sent().empty());
    EXPECT_FALSE(link.port().isOpen());
}

TEST(ConfigErase, OpensThePortItselfAgainstTheVirtualBridge) {
    sim::Options o;
    o.wireDelay = false;
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    test::RecordingSink sink;
    BridgeLink link(sink);
    LinkIspPort port(link, bridge.ttyPath(), "KV2");
    // Shares its link with the ISP port, so as soon as the flow opens that port, portOpen turns
    // true here and sendCommand reaches the bridge.
    FakePoll poll(&link);
    // With nobody serving the pending command, a sent erase can only have gone out directly.
    poll.polling = false;
    std::vector<std::string> status;
    const uint32_t device = chipModelAt(0).deviceCode;
    const ConfigEraseOutcome r =
        runConfigErase(poll, port, {0xC8, device, "$ZQ50,08c8,0080,0081,0082,0083#OK"},
                       {[&](const std::string& s) { status.push_back(s); }, {}, {}}, {}, quick());
    EXPECT_TRUE(r.openedPort);
    EXPECT_TRUE(r.vdd);
    EXPECT_TRUE(r.readTest);
    EXPECT_TRUE(r.sent);
    EXPECT_TRUE(poll.peekPending().empty());
    EXPECT_FALSE(link.port().isOpen());
    // Guards the iterator arithmetic below, and leaves at least one status in front of the last
    // three.
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(status.front(), "Port open : Pass");
    EXPECT_EQ(std::vector<std::string>(status.end() - 3, status.end()),
              (std::vector<std::string>{"VDD : Pass", "I2C Read Test : Pass", "Send Command"}));
    EXPECT_EQ(bridge.target().peek(0x35), 0x81);
    const auto log = bridge.commandLog();
    ASSERT_GE(log.size(), 2u);
    // The erase must come directly before the power-off, with no other command between them;
    // power-off last shows that the target is not left running.
    EXPECT_EQ(log[log.size() - 2], "$ZQ10wbit,00c8,0035,0081,0000,0000#OK");
    EXPECT_EQ(log.back(), cmdSetStatus(kModeOff));
}

} // namespace
} // namespace orvix::gen
