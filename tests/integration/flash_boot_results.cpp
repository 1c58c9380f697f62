// The bootloader tester and the bridge upgrade report only what happened: a Stop between two
// bytes of a record, a feed the bootloader holds, a request the bridge left unanswered, an
// upgrade image that is not whole, a bridge that stops answering half way.
#include "core/flash/BootloaderTester.h"
#include "core/flash/BridgeUpgrade.h"
#include "core/flash/FlashTestFiles.h"
#include "core/util/Format.h"
#include "integration/flash_fixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvix {
namespace {

using namespace std::chrono_literals;

// The rfind with position 0 matches at the start of an entry and nowhere else, so a command quoted
// later in a line does not count. The result is size_t to compare with unsigned literals such as
// 3u.
size_t countPrefix(const std::vector<std::string>& log, std::string_view prefix) {
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [&](const std::string& u) { return u.rfind(prefix, 0) == 0; }));
}

// Polls the condition every 2 ms and gives up after 30 s, so a report that never comes fails the
// calling assertion instead of hanging the run. The predicate is tried before the clock, and it
// runs on the test's thread, so whatever it reads must do its own locking.
template <class Pred> bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The single status() override serves both base interfaces, which lets the tester tests and the
// upgrade tests share one recorder. Reports can arrive from a worker while the test reads, hence
// the lock and the copies.
class StatusView : public BootloaderView, public BridgeUpgradeView {
public:
    void status(const std::string& t) override {
        std::lock_guard lock(m_);
        statuses_.push_back(t);
    }
    std::vector<std::string> statuses() const {
        std::lock_guard lock(m_);
        return statuses_;
    }
    // Searches a copy for a part of the text. statuses() takes the mutex itself, so calling this
    // with m_ already held would deadlock.
    bool saw(std::string_view text) const {
        const auto s = statuses();
        return std::any_of(s.begin(), s.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> statuses_;
};

class BootResults : public test::FlashLinkTest {
protected:
    // Returns once the worker has started and reported the link as Ready, so a test's first
    // request does not race the start-up. A failed ASSERT here leaves this helper only; the test
    // body still goes on.
    void begin(const std::string& faults = "") {
        startPeer("ZQ710", faults);
        tester = std::make_unique<BootloaderTester>(link, *port, sink, view, workers,
                                                    [] { return ProtocolMode::Bit10; });
        ASSERT_TRUE(tester->start());
        ASSERT_EQ(tester->waitLinkChecked(30s), TesterLink::Ready);
    }
    // The request is merely queued by the first call; the wait lets the worker serve it. How it
    // ended is not judged here but read from lastWrite() by the test.
    void write(const char* reg, const char* value) {
        ASSERT_TRUE(tester->requestWrite("C8", reg, value));
        ASSERT_TRUE(tester->waitIdleRequests(10s));
    }
    // The debug hook may call into the tester, so it is removed before the tester goes. The tester
    // in turn must be gone before the base closes the port and stops the peer it works with.
    void TearDown() override {
        link.setDebugLog({});
        tester.reset();
        FlashLinkTest::TearDown();
    }
    StatusView view;
    WorkerTable workers;
    std::unique_ptr<BootloaderTester> tester;
    test::FlashTempDir dir;
};

TEST_F(BootResults, StopDuringSendDataEndsBeforeTheNextByte) {
    begin();
    // Stop is pressed while the third byte of the record is on its way.
    std::atomic<int> dataBytes{0};
    link.setDebugLog([&](const std::string& line) {
        // The count is raised only when the line is a sent write to C3, because && stops at the
        // first false operand. Comparing with exactly 3 makes the hook call stop() once, not again
        // for a later byte.
        if (line.rfind(std::string(kLogTx) + "$ZQ10wbit,00c8,00c3", 0) == 0 && ++dataBytes == 3) {
            tester->stop();
        }
    });
    ASSERT_TRUE(tester->requestSendData("C8", "C3", kBootSampleLine));
    // Queued behind the send, so that Stop has a waiting request to drop as well as one under way.
    ASSERT_TRUE(tester->requestRead("C8", "D1"));
    ASSERT_TRUE(tester->waitStopped(30s));
    // Three and not two: the byte whose log line triggered Stop is still delivered. Uninterrupted,
    // the same record takes 21 such writes.
    EXPECT_EQ(countPrefix(peer->log(), "$ZQ10wbit,00c8,00c3"), 3u);
    EXPECT_EQ(countPrefix(peer->log(), "$ZQ50"), 0u); // the queued read never went out
    EXPECT_NE(tester->lastWrite(), RequestOutcome::Ok);
}

TEST_F(BootResults, AHeldFeedSaysSoAndEndsWithStop) {
    begin("bootstatus=E1");
    // Both lines are the same sample record, so nothing but the error state can make the second
    // one wait.
    const auto hex =
        dir.write("held.hex", std::string(kBootSampleLine) + "\n" + kBootSampleLine + "\n");
    ASSERT_TRUE(tester->startFeed(hex.string(), "C8"));
    ASSERT_TRUE(eventually([&] { return view.saw(strFormat(kStatusFeedHeld, 1u, "e1")); }));
    EXPECT_TRUE(tester->feeding());
    EXPECT_EQ(countPrefix(peer->log(), "$ZQ10wbit,00c8,00c4"), 1u); // line 2 waits
    tester->stop();
    ASSERT_TRUE(tester->waitStopped(30s));
    EXPECT_EQ(tester->feedOutcome().result, FeedResult::ErrorState);
    // One line was sent, yet the count is 0: a line counts when the error state has confirmed it,
    // not when it leaves.
    EXPECT_EQ(tester->feedOutcome().lines, 0u);
}

TEST_F(BootResults, AnUnansweredLineEndsTheFeedInsteadOfPassing) {
    begin();
    write("C1", "81");
    ASSERT_EQ(tester->lastWrite(), RequestOutcome::Ok);
    // From here the chip's register writes go unanswered; the error state still reads E0 from
    // the bootloader entry, which must not confirm a line that never arrived.
    sim::IspFaults faults = peer->isp().faults();
    faults.mute.emplace("ZQ10wbit");
    peer->isp().setFaults(faults);
    const auto hex = dir.write("one.hex", std::string(kBootSampleLine) + "\n:00000001FF\n");
    ASSERT_TRUE(tester->startFeed(hex.string(), "C8"));
    ASSERT_TRUE(tester->waitFeedDone(60s));
    EXPECT_EQ(tester->feedOutcome().result, FeedResult::NoReply);
    EXPECT_EQ(tester->feedOutcome().lines, 0u);
    EXPECT_EQ(sink.boxesSeen().back(), strFormat(kMsgFeedNoReply, 1u));
}

TEST_F(BootResults, ARequestTheBridgeRefusesIsNoSuccess) {
    begin();
    write("C1", "81");
    EXPECT_EQ(tester->resultText(), kResultWriteOk);
    // No chip answers on slave 0x10: the bridge says so, and the result says it too.
    ASSERT_TRUE(tester->requestWrite("10", "C1", "81"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    EXPECT_EQ(tester->lastWrite(), RequestOutcome::Refused);
    EXPECT_EQ(tester->resultText(), "Write Fail!! $NACK#ER");
    ASSERT_TRUE(tester->requestRead("10", "D4"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    EXPECT_EQ(tester->lastRead(), RequestOutcome::Refused);
    EXPECT_EQ(tester->value(), "");
}

TEST_F(BootResults, ABadLineLaterInTheFileSendsNothing) {
    begin();
    write("C1", "81");
    // The bootloader entry is itself a $ZQ10wbit write. Without clearing the log the count of 0
    // below could not hold.
    peer->clearLog();
    const auto hex = dir.write("bad.hex", std::string(kBootSampleLine) + "\n:10ZZ\n");
    ASSERT_TRUE(tester->startFeed(hex.string(), "C8"));
    ASSERT_TRUE(tester->waitFeedDone(30s));
    EXPECT_EQ(tester->feedOutcome().result, FeedResult::BadLine);
    EXPECT_EQ(tester->feedOutcome().badLine, 2u);
    EXPECT_EQ(countPrefix(peer->log(), "$ZQ10wbit"), 0u);
}

// ---- bridge upgrade ----

class UpgradeResults : public test::FlashLinkTest {
protected:
    void begin(const std::string& faults = "") {
        startPeer("ZQ710", faults);
        upgrade = std::make_unique<BridgeUpgrade>(link, *port, sink, view, workers);
        // Counts how often the upgrade asks for the running connection to be ended, so a test can
        // prove that it did not.
        upgrade->setEndConnection([this] { ++endConnections; });
    }
    void TearDown() override {
        upgrade.reset();
        FlashLinkTest::TearDown();
    }
    StatusView view;
    WorkerTable workers;
    std::unique_ptr<BridgeUpgrade> upgrade;
    test::FlashTempDir dir;
    int endConnections = 0;
};

TEST_F(UpgradeResults, AnImageThatIsNotWholeIsRefusedBeforeTheLinkIsTouched) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    // The record checksum is 0x100 minus the low byte of the sum: 04+00+10+00+01+02+03+04 = 1E,
    // which gives E2.
    const std::string line = ":0400100001020304E2\n";
    // Apart from its one defect a text is valid, so the expected reason is the one that applies.
    // The type 05 record, for example, has a correct checksum (sum 19, E7), and so has the
    // extended address record (sum 07, F9). The cut record announces four data bytes but has three
    // bytes left after its type, with no checksum.
    const Case cases[] = {
        {"no end record", line, "no end record"},
        {"bad checksum", ":0400100001020304E3\n:00000001FF\n", "line 1: wrong record checksum"},
        {"start address record", line + ":0400000500001000E7\n:00000001FF\n",
         "line 2: record type 05"},
        {"extended address beyond 64 KiB", ":020000040001F9\n" + line + ":00000001FF\n",
         "line 1: extended address 0001 beyond 64 KiB"},
        {"cut record", ":04001000010203\n:00000001FF\n",
         "line 1: its length byte does not match its data"},
    };
    begin();
    // A connection runs: an unusable image must not even end it (that switches the target off).
    openPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write("image.hex", c.text);
        EXPECT_FALSE(upgrade->start(UpgradeSource::External, path.string()));
        ASSERT_TRUE(upgrade->waitIdle(30s));
        EXPECT_EQ(sink.boxesSeen().back(), strFormat(kMsgUpgradeHexRefused, c.reason.c_str()));
        EXPECT_EQ(view.statuses().back(), kStatusUpgradeFail);
    }
    EXPECT_EQ(endConnections, 0);
    // The streamed front() is evaluated only when the check fails, that is, when the log has an
    // entry to show.
    EXPECT_TRUE(peer->log().empty()) << peer->log().front();
}

TEST_F(UpgradeResults, ABridgeThatStopsAnsweringIsLeftInUpgradeModeAndSaysSo) {
    begin("unplug-after=60");
    const auto path = dir.write("image.hex", ":0400100001020304E2\n:00000001FF\n");
    // This image is whole, so the start is accepted; the failure comes later, from the running
    // upgrade.
    ASSERT_TRUE(upgrade->start(UpgradeSource::External, path.string()));
    ASSERT_TRUE(upgrade->waitIdle(60s));
    const auto boxes = sink.boxesSeen();
    // Has to be an ASSERT: with fewer than two boxes the unsigned size() - 2 below would wrap
    // round and index far outside the vector.
    ASSERT_GE(boxes.size(), 2u);
    // The order matters to the user: first the cause, then the state in which the bridge was left.
    EXPECT_EQ(boxes[boxes.size() - 2], kMsgNoBlockReply);
    EXPECT_EQ(boxes.back(), kMsgUpgradeLeftInUpgradeMode);
    EXPECT_EQ(view.statuses().back(), kStatusUpgradeFail);
    EXPECT_FALSE(peer->bridge().upgradeResult().finished);
}

} // namespace
} // namespace orvix
