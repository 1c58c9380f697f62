// The HEX write tool's Write, RingCal and RingRead flows against the simulated chip over a real
// pseudo-terminal.
#include "core/flash/FlashTestFiles.h"
#include "core/flash/FlashWaits.h"
#include "integration/flash_fixture.h"

#include "core/util/Format.h"

#include <algorithm>
#include <sys/stat.h>

namespace orvix {
namespace {

using test::FlashTempDir;

// Drives the HEX write tool against a simulated bridge and chip, and judges each run by the
// commands and frames the peer received, the texts, colours and results the observer recorded, and
// the boxes the sink collected. A test calls begin to choose the chip and its faults and to build
// the tool, supplies an image where the run writes one, and then runs. The run methods work on the
// test's own thread and return the result; the start methods return at once and need wait before
// the outcome is checked. A test that calls begin twice drops the tool and closes the port in
// between.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const std::vector<std::string> kOff = {"$set_status,0006#OK"};
// A write sends this sequence twice, before the calibration reads and again between erase and
// programming. The code follows $SD: 0095 for the ZQ710, 0096 for the ZQ900.
std::vector<std::string> selectIsp(const char* code) {
    return {"$set_status,0006#OK", strFormat("$SD,%s#OK", code), "$set_status,0002#OK"};
}
// Order matters, because the list is compared as part of the whole command log. The last two
// addresses hold the calibration pair: fffe the complement, ffff the value.
const std::vector<std::string> kInfoReads = {"$isp_read_if,fff2#OK", "$isp_read_if,fff3#OK",
                                             "$isp_read_if,fff4#OK", "$isp_read_if,fff5#OK",
                                             "$isp_read_if,fffe#OK", "$isp_read_if,ffff#OK"};

class FlashWriteFlow : public test::FlashLinkTest {
protected:
    // The chip must be a name that chipModelIndex knows, since the result is dereferenced
    // directly. The tool gets a callback rather than an index, so a test can switch chips later by
    // assigning chipIndex.
    void begin(const std::string& chip, const std::string& faults = "") {
        chipIndex = *chipModelIndex(chip);
        startPeer(chip, faults);
        tool = std::make_unique<HexWriteTool>(link, *port, sink, observer,
                                              [this] { return chipIndex; });
        // Ending a connection closes the port, as the disconnect does.
        tool->setHooks({[this] {
                            ++endConnectionCalls;
                            link.port().Close();
                        },
                        [this] { ++reconnects; }});
    }
    // The tool was built on the link and port, so it goes before the base class takes those down.
    void TearDown() override {
        tool.reset();
        FlashLinkTest::TearDown();
    }

    // A HEX file with pseudo-random bytes from 0 to `last`.
    std::string hexFile(uint32_t last, bool verify, bool autoRun = false) {
        auto img = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a <= last; ++a) {
            // The low byte of a * 37 + 11 repeats every 256 addresses, so the XOR with a >> 7
            // makes the repeats differ: address 0 gives 0x0B, address 0x100 gives 0x09. Data that
            // lands 256 bytes off therefore does not compare equal.
            img->bytes[a] = static_cast<uint8_t>((a * 37 + 11) ^ (a >> 7));
        }
        const auto path = dir.path() / "fw.hex";
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(WriteImageHex(*img, path));
        HexWriteSetting s;
        s.autoRun = autoRun;
        s.verify = verify;
        s.path = path.string();
        tool->setSetting(s);
        return path.string();
    }

    HexWriteResult write() {
        // Nothing requests a stop on this source, so the run ends by its own result.
        std::stop_source never;
        return tool->runWrite(never.get_token());
    }

    // Both bounds are inclusive: 0 to 0x1FF compares 512 bytes. The reference is the image the
    // tool holds, not the file on disk.
    bool chipHoldsImage(uint32_t from, uint32_t to) {
        const auto chipBytes = peer->isp().flashBytes(from, to - from + 1);
        return std::equal(chipBytes.begin(), chipBytes.end(), tool->image().bytes.begin() + from);
    }

    int chipIndex = 0;
    int endConnectionCalls = 0;
    // Atomic because the reconnect hook runs on the tool's thread when the run came from
    // startWrite.
    std::atomic<int> reconnects{0};
    FlashTempDir dir;
    std::unique_ptr<HexWriteTool> tool;
};

TEST_F(FlashWriteFlow, Zq710WriteWithVerifyPasses) {
    begin("ZQ710");
    hexFile(0x01FF, true);
    ASSERT_EQ(write(), HexWriteResult::Pass);
    EXPECT_TRUE(chipHoldsImage(0, 0x1FF));

    std::vector<std::string> blocks;
    // 0x200 bytes in 144-byte blocks make three full blocks and one of 80 bytes; each block
    // appears in the command log as "K".
    for (int i = 0; i < 4; ++i) {
        blocks.push_back("K");
    }
    std::vector<std::string> reads;
    // Each read fetches 16 bytes, so the 32 reads from 0x000 to 0x1F0 reach the last byte, 0x1FF.
    for (uint32_t a = 0; a <= 0x1F0; a += 16) {
        reads.push_back(strFormat("$isp_read_flash,%4.4x,0010#OK", a));
    }
    // Comparing the complete log means that an extra, missing or reordered command fails the test.
    EXPECT_EQ(peer->commands(), concat({kOff,
                                        selectIsp("0095"),
                                        kInfoReads,
                                        {"$isp_erase_chip,0000,7fff#OK"},
                                        selectIsp("0095"),
                                        blocks,
                                        reads,
                                        kOff}));
    const auto frames = peer->frames();
    ASSERT_EQ(frames.size(), 4u);
    // The last frame carries the remaining 80 bytes between 8 leading and 3 trailing bytes, 91 in
    // all.
    EXPECT_EQ(frames[3].size(), 8u + (0x200 - 3 * 144) + 3u);

    EXPECT_EQ(observer.statusSeen().back(), "Write code success !");
    EXPECT_EQ(observer.seen(observer.result), std::vector<std::string>{"Write PASS"});
    // The check passes when the two bytes are complements: 0xA5 ^ 0x5A is 0xFF.
    EXPECT_EQ(observer.seen(observer.ringCon).back(), "RingCon : 0xA5, ~0x5A [PASS]");
    EXPECT_EQ(observer.coloursSeen().front(), kBarBlack);
    EXPECT_EQ(observer.coloursSeen().back(), kBarGreen);
    EXPECT_EQ(observer.seen(observer.checksum).back(),
              strFormat("CheckSum : 0x%4.4X (0x3000)", unsigned{tool->image().checksum}));
    EXPECT_TRUE(sink.boxesSeen().empty());
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(FlashWriteFlow, Zq52hIsProgrammedInSixteenByteBlocks) {
    begin("ZQ5.2H");
    hexFile(0x0FDF, true);
    ASSERT_EQ(write(), HexWriteResult::Pass);
    const auto frames = peer->frames();
    // 0xFE0 bytes are 4064, which is exactly 254 blocks of 16, so there is no short last frame and
    // the loop can demand one size.
    ASSERT_EQ(frames.size(), 0x0FE0u / 16);
    for (const auto& f : frames) {
        ASSERT_EQ(f.size(), 8u + 16u + 3u);
    }
    const auto cmds = peer->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "$isp_erase_chip,0000,0fff#OK"), cmds.end());
    // This chip is also asked for an information address that kInfoReads does not have.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "$isp_read_if,103f#OK"), cmds.end());
    EXPECT_TRUE(chipHoldsImage(0, 0xFDF));
}

TEST_F(FlashWriteFlow, Zq900WritesADmFileInWordBlocksAndComparesChecksums) {
    begin("ZQ900");
    std::string dm;
    // One record per word, 256 words from 0x1000. The first is S105, address 1000, data 7000
    // (0x1000 * 7) and a last byte of 00.
    for (uint32_t w = 0x1000; w < 0x1100; ++w) {
        dm += strFormat("S105%04X%04X00\n", w, (w * 7) & 0xFFFF);
    }
    dm += "S9030000FC\n";
    HexWriteSetting s;
    s.autoRun = false;
    s.verify = true;
    s.path = dir.write("fw.DM", dm).string();
    tool->setSetting(s);
    ASSERT_EQ(write(), HexWriteResult::Pass);

    const auto cmds = peer->commands();
    // Finds the first time a command was sent, or end() if it never was, so comparing two results
    // compares the order of first sends.
    const auto at = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c); };
    // No calibration bytes to read on this family: the RingCon check only selects the chip.
    EXPECT_EQ(
        std::vector<std::string>(cmds.begin(), cmds.begin() + 8),
        concat({kOff, selectIsp("0096"), {"$isp_erase_chip,1000,2fff#OK"}, selectIsp("0096")}));
    ASSERT_NE(at("$ZQ900_CHECKSUM,3000#OK"), cmds.end());
    // The read-back follows the checksum and reaches the last word.
    EXPECT_LT(at("$ZQ900_CHECKSUM,3000#OK"), at("$isp_read_flash,1000,0010#OK"));
    // Addresses count words here: a read of 16 at 0x10F0 ends at 0x10FF, the last word of the
    // file.
    EXPECT_NE(at("$isp_read_flash,10f0,0010#OK"), cmds.end());
    const auto frames = peer->frames();
    // 256 words in 16 frames is 16 words, or 32 bytes, per frame.
    ASSERT_EQ(frames.size(), 16u);
    // These four bytes are the word address 0x1000 and the data length 0x0020. The explicit length
    // 4 is needed because the literal contains zero bytes, which would otherwise cut the string
    // short.
    EXPECT_EQ(frames[0].substr(4, 4), std::string("\x10\x00\x00\x20", 4));
    const unsigned sum = tool->image().checksum;
    const auto statuses = observer.statusSeen();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        strFormat("CheckSum Pass!![%04X : %x04X]", sum, sum)),
              statuses.end());
    EXPECT_EQ(observer.statusSeen().back(), "Write code success !");
}

TEST_F(FlashWriteFlow, BitFlipIsNeverPass) {
    // Byte chip: caught by the read-back.
    begin("ZQ710", "bitflip=0.002");
    hexFile(0x0FFF, true);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    EXPECT_EQ(observer.seen(observer.result).back(), "Write FAIL");
    EXPECT_EQ(observer.statusSeen().back(), "Write code fail !");
    EXPECT_EQ(observer.coloursSeen().back(), kBarRed);
    ASSERT_EQ(sink.boxesSeen().size(), 1u);
    // rfind with position 0 tests for a prefix. The address stays open because the flipped bit may
    // be anywhere.
    EXPECT_EQ(sink.boxesSeen()[0].rfind("Verify error! \n Address : 0x", 0), 0u);
    // The first tool still refers to the link and port, so it goes before begin sets up the second
    // chip.
    tool.reset();
    link.port().Close();

    // Word chip without the read-back: caught by the device checksum.
    begin("ZQ900", "bitflip=0.01");
    std::string dm;
    for (uint32_t w = 0x1000; w < 0x1200; ++w) {
        dm += strFormat("S105%04X000000\n", w);
    }
    HexWriteSetting s;
    s.autoRun = false;
    s.path = dir.write("z.DM", dm).string();
    tool->setSetting(s);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    EXPECT_EQ(sink.boxesSeen().back(), "CheckSum Fail!!");
}

TEST_F(FlashWriteFlow, FailedProgrammingIsStillVerifiedBeforeFail) {
    begin("ZQ710", "lock");
    hexFile(0x003F, true);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    // The order of the boxes is part of the check. The image starts with 0x0B, which the locked
    // chip did not take, so the verify already stops at address 0x0000.
    EXPECT_EQ(sink.boxesSeen(), (std::vector<std::string>{"program fail,response[0xfe] Locking.",
                                                          "Verify error! \n Address : 0x0000"}));
    const auto cmds = peer->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "$isp_read_flash,0000,0010#OK"), cmds.end());
    EXPECT_EQ(observer.seen(observer.result).back(), "Write FAIL");
}

TEST_F(FlashWriteFlow, BadCalibrationAsksAndNoEndsBeforeAnyErase) {
    begin("ZQ710", "ringcon=bad");
    hexFile(0x003F, false);
    // The answer is queued beforehand, because write() blocks this thread until the run is over.
    sink.answers.push_back(MessageAnswer::No);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"RingCal Fail !! \n Continue? "});
    const auto cmds = peer->commands();
    // The calibration bytes are tried three times before the question is asked, and ffff is read
    // once in each try.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "$isp_read_if,ffff#OK"), 3);
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [](const std::string& c) { return c.rfind("$isp_erase", 0) == 0; }),
              0);
    // 0xFF and 0xFF are not complements, so the pair fails.
    EXPECT_EQ(observer.seen(observer.ringCon).back(), "RingCon : 0xFF, ~0xFF [FAIL]");
    EXPECT_EQ(observer.seen(observer.result).back(), "Write FAIL");
    // The compact status of the tries builds on the label text of the try before.
    const auto statuses = observer.statusSeen();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Information Read!![Fail]"),
              statuses.end());
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), "RingCon : 0xFF, ~0xFF [FAIL] Address 0xFFF2"),
        statuses.end());

    // Yes goes on and writes.
    sink.answers.push_back(MessageAnswer::Yes);
    // The chip still has its calibration fault; only the answer differs from the run before.
    // Verify is off here.
    EXPECT_EQ(write(), HexWriteResult::Pass);
}

TEST_F(FlashWriteFlow, StopEndsTheRunAtTheNextBlockAsFail) {
    begin("ZQ710");
    // 0x4000 bytes need 114 blocks, so a run that ignored the stop would send far more than the
    // one frame allowed below.
    hexFile(0x3FFF, false);
    std::atomic<bool> stopped{false};
    observer.onStatus = [&](const std::string& t) {
        // The exchange makes sure stop is called once, at the first address status, however many
        // follow.
        if (t.rfind("Address[", 0) == 0 && !stopped.exchange(true)) {
            tool->stop();
        }
    };
    ASSERT_TRUE(tool->startWrite());
    tool->wait();
    EXPECT_FALSE(tool->busy());
    EXPECT_EQ(observer.resultsSeen(), std::vector<HexWriteResult>{HexWriteResult::Fail});
    EXPECT_LE(peer->frames().size(), 1u);
    EXPECT_EQ(observer.seen(observer.result).back(), "Write FAIL");
    // A stop counts as Fail in the result but raises no box.
    EXPECT_TRUE(sink.boxesSeen().empty());
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(FlashWriteFlow, StreamModeRunsInTenBitAndIsRestored) {
    begin("ZQ710");
    hexFile(0x000F, false);
    // Only the return to this mode is checked directly; the mode used during the run shows just
    // through the Pass.
    link.setProtocolMode(ProtocolMode::Keston);
    EXPECT_EQ(write(), HexWriteResult::Pass);
    EXPECT_EQ(link.protocolMode(), ProtocolMode::Keston);
}

TEST_F(FlashWriteFlow, AutoRunAsksForAReconnectOnlyAfterAGoodWrite) {
    begin("ZQ710");
    hexFile(0x000F, false, true);
    EXPECT_EQ(write(), HexWriteResult::Pass);
    EXPECT_EQ(reconnects.load(), 1);
    EXPECT_EQ(observer.statusSeen().back(), "Auto Run !");

    // The fault is put on the chip already running, so the same tool and file now fail. The
    // reconnect count staying at 1 shows that a failed write does not ask for one.
    sim::IspFaults locked;
    locked.lock = true;
    peer->isp().setFaults(locked);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    EXPECT_EQ(reconnects.load(), 1);
}

// A Write started while the previous one is still in its Auto Run tail: the old run's end must
// not clear the new run's busy flag, so Open and Reload stay refused until the new run ends.
TEST_F(FlashWriteFlow, StartDuringTheAutoRunTailKeepsTheNewRunBusy) {
    begin("ZQ710");
    hexFile(0x000F, false, true);
    // The gates fix the order: the first run reports inTail and parks on leaveTail, then the
    // second reports secondStarted and parks on releaseSecond.
    test::FlashGate inTail, leaveTail, secondStarted, releaseSecond;
    // The first run waits in its tail (where busy is already clear) until the test lets it go; a
    // start that waited for it would hold the test up for the gate's whole deadline.
    tool->setHooks({[] {},
                    [&] {
                        ++reconnects;
                        inTail.open();
                        leaveTail.wait(std::chrono::seconds(5));
                    }});
    std::atomic<bool> second{false};
    observer.onStatus = [&](const std::string& t) {
        // Both runs can show this status, so the flag limits the hold to the second. It is set
        // while the first run is parked in its hook.
        if (second && t == "Vorlan7100 OFF") {
            secondStarted.open();
            releaseSecond.wait();
        }
    };
    ASSERT_TRUE(tool->startWrite());
    ASSERT_TRUE(inTail.wait());
    EXPECT_FALSE(tool->busy());
    second = true;
    ASSERT_TRUE(tool->startWrite());
    // Opened only after the second startWrite has returned, which shows that the start does not
    // wait for the first run to finish.
    leaveTail.open();
    ASSERT_TRUE(secondStarted.wait());
    // The first run's result arrives only after its tail, so one recorded result means that run is
    // over while the second is still held.
    ASSERT_TRUE(test::eventually([&] { return observer.resultsSeen().size() == 1; }));
    // The first run has ended; the second one still runs.
    EXPECT_TRUE(tool->busy());
    EXPECT_FALSE(tool->ReloadImage());
    EXPECT_FALSE(tool->startWrite());
    releaseSecond.open();
    tool->wait();
    EXPECT_FALSE(tool->busy());
    EXPECT_EQ(observer.resultsSeen(),
              (std::vector<HexWriteResult>{HexWriteResult::Pass, HexWriteResult::Pass}));
}

TEST_F(FlashWriteFlow, StartEndsARunningConnectionAndRefusesWhileBusy) {
    begin("ZQ710");
    hexFile(0x000F, false);
    openPort(); // as if a connection were running
    ASSERT_TRUE(tool->startWrite());
    EXPECT_FALSE(tool->startWrite());
    EXPECT_FALSE(tool->startRingRead());
    EXPECT_FALSE(tool->ReloadImage());
    tool->wait();
    // Exactly one call: the refused starts must not end a connection again.
    EXPECT_EQ(endConnectionCalls, 1);
    EXPECT_EQ(observer.resultsSeen(), std::vector<HexWriteResult>{HexWriteResult::Pass});
}

TEST_F(FlashWriteFlow, PortThatCannotOpenEndsTheRunWithoutAResult) {
    begin("ZQ710");
    hexFile(0x000F, false);
    port->setPort("/nonexistent/tty", "KV2");
    link.setProtocolMode(ProtocolMode::Uart);
    // NotRun is distinct from Fail: no write was attempted, so no result text appears either.
    EXPECT_EQ(write(), HexWriteResult::NotRun);
    // The box is "Port open error!" and, on the lines below it, why.
    ASSERT_EQ(sink.boxesSeen().size(), 1u);
    EXPECT_EQ(sink.boxesSeen()[0].substr(0, sink.boxesSeen()[0].find('\n')), "Port open error!");
    // The protocol mode must come back even when the port never opened.
    EXPECT_EQ(link.protocolMode(), ProtocolMode::Uart);
    EXPECT_TRUE(observer.seen(observer.result).empty());
}

TEST_F(FlashWriteFlow, RingCalProgramsTheCalibrationFirmwareAndReportsTheValue) {
    begin("ZQ710");
    // A direct runRingCal needs this preparation first.
    ASSERT_TRUE(tool->prepareRingCal());
    std::stop_source never;
    ASSERT_EQ(tool->runRingCal(never.get_token()), HexWriteResult::Pass);
    const auto cmds = peer->commands();
    const auto at = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c); };
    EXPECT_LT(at("$isp_erase_chip,0000,7fff#OK"), at("$zq5x_infor_erase#OK"));
    EXPECT_LT(at("$zq5x_infor_erase#OK"), at("K"));
    // Counted from the end of the log: the calibration command comes straight after the status
    // command, with one more command after it.
    EXPECT_EQ(cmds[cmds.size() - 3], "$set_status,0006#OK");
    EXPECT_EQ(cmds[cmds.size() - 2], "$ringcal_ZQ50#OK");
    // 0x1A0 is 416 bytes: 144 + 144 + 128.
    EXPECT_EQ(peer->frames().size(), 3u); // 0x1A0 bytes in 144-byte blocks
    EXPECT_EQ(observer.seen(observer.ringCon).back(), "RingCon : 0x49, ~0xB6 [PASS]");
    EXPECT_EQ(observer.seen(observer.result).back(), "RingCal PASS");
    EXPECT_EQ(observer.statusSeen().back(), "RingCal success !");
    EXPECT_EQ(observer.coloursSeen().back(), kBarGreen);
    // The chip now holds valid calibration bytes: a RingRead passes.
    EXPECT_EQ(tool->runRingRead(never.get_token()), HexWriteResult::Pass);
}

TEST_F(FlashWriteFlow, RingCalWithBadCalibrationFailsAndUnsupportedChipsAreRefused) {
    begin("ZQ5.2H", "ringcon=bad");
    ASSERT_TRUE(tool->prepareRingCal());
    std::stop_source never;
    EXPECT_EQ(tool->runRingCal(never.get_token()), HexWriteResult::Fail);
    // A passing pair would be complements, as 0x49 and 0xB6 are; here both bytes are 0x4B.
    EXPECT_EQ(observer.seen(observer.ringCon).back(), "RingCon : 0x4B, ~0x4B [FAIL]");
    EXPECT_EQ(observer.seen(observer.result).back(), "Ringcal FAIL");
    EXPECT_EQ(observer.statusSeen().back(), "RingCal fail !");
    // The ZQ5.2H has no information erase.
    const auto cmds = peer->commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "$zq5x_infor_erase#OK"), 0);

    // The tool asks for the chip through its callback, so it sees the change without a new begin.
    chipIndex = *chipModelIndex("ZQ900");
    EXPECT_FALSE(tool->startRingCal());
    // A refused start must not leave the tool marked busy, or later starts would be refused as
    // well.
    EXPECT_FALSE(tool->busy());
    EXPECT_EQ(sink.boxesSeen().back(), "Not support!!");
}

TEST_F(FlashWriteFlow, RingReadShowsTheBytesAndNoBox) {
    begin("ZQ710");
    std::stop_source never;
    EXPECT_EQ(tool->runRingRead(never.get_token()), HexWriteResult::Pass);
    const auto statuses = observer.statusSeen();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "(F2:12),(F3:34),(F4:56),(F5:78),(FE:5A),(FF:A5)"),
              statuses.end());
    tool.reset();
    link.port().Close();

    begin("ZQ710", "ringcon=bad");
    EXPECT_EQ(tool->runRingRead(never.get_token()), HexWriteResult::Fail);
    EXPECT_EQ(observer.seen(observer.ringCon).back(), "RingCon : 0xFF, ~0xFF [FAIL]");
    // Unlike a write, a RingRead with bad bytes asks nothing; the outcome shows only in the
    // RingCon text and the return value.
    EXPECT_TRUE(sink.boxesSeen().empty());
    const auto cmds = peer->commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "$isp_read_if,fffe#OK"), 3);
    EXPECT_TRUE(observer.seen(observer.result).empty());
}

TEST_F(FlashWriteFlow, UnansweredCalibrationReadAndSelect) {
    begin("ZQ710", "mute=isp_read_if");
    std::stop_source never;
    EXPECT_EQ(tool->runRingRead(never.get_token()), HexWriteResult::Fail);
    // A read without an answer does raise a box, unlike bytes that arrive but fail the check.
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"RingCal read error! "});
    tool.reset();
    link.port().Close();

    // A bridge that answers nothing at all.
    begin("ZQ710", "drop=1");
    hexFile(0x000F, false);
    EXPECT_EQ(write(), HexWriteResult::Fail);
    EXPECT_EQ(sink.boxesSeen().back(), "RingCal read error! ");
    // The failed select comes first and does not end the run: the calibration read is still tried
    // and adds the last box.
    EXPECT_EQ(sink.boxesSeen()[sink.boxesSeen().size() - 2], "set device error! 0x95");
}

} // namespace
} // namespace orvix
