// The virtual bridge's parts without a terminal: command framing, fault settings, frame
// builders, wire time and the touch model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "sim/Bridge.h"
#include "sim/CommandLog.h"
#include "sim/Faults.h"
#include "sim/Streams.h"
#include "sim/TouchModel.h"
#include "sim/WireClock.h"

namespace orvix::sim {
namespace {

// Tests the pieces of the bridge separately, with no tty and no thread, so results depend only on
// the inputs. CommandFramer turns bytes into commands and is run here through frameAll, which
// gives a fresh framer the same bytes either in one piece or one at a time. The other tests cover
// the fault settings and reply corruption, the three stream formats, the wire timing, the touch
// model and the command log. Times are passed in as plain values and random parts get fixed seeds,
// so no test has to sleep.
std::vector<std::string> frameAll(const std::string& bytes, bool lineMode, bool byteByByte) {
    CommandFramer framer;
    framer.setLineMode(lineMode);
    std::vector<FramedCommand> out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (byteByByte) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Commands are appended to out, so it gathers the results of all the calls.
            framer.feed(std::span(data + i, 1), out);
        }
    } else {
        framer.feed(std::span(data, bytes.size()), out);
    }
    std::vector<std::string> texts;
    for (auto& c : out) {
        texts.push_back(c.text);
    }
    return texts;
}

TEST(SimFramer, FramesCommandsHoweverTheBytesArrive) {
    struct Case {
        std::string bytes;
        bool lineMode;
        std::vector<std::string> commands;
    };
    // $SLAG# and $SLASc8# are complete at their '#', while the other '$' commands take two more
    // characters after it. Text before a '$' is dropped, except in line mode, where a CR also ends
    // a command and plain lines such as data=1 count.
    const std::vector<Case> cases = {
        {"$SD,0091#OK", false, {"$SD,0091#OK"}},
        {"junk#OK$SLAG#tail", false, {"$SLAG#"}},
        {"$SLASc8#$ZQ7bit,0020#OK", false, {"$SLASc8#", "$ZQ7bit,0020#OK"}},
        {"$ZQ10wbit,00c8,0020,0001#ZQ", false, {"$ZQ10wbit,00c8,0020,0001#ZQ"}},
        {"+$zq5x_full_erase#OK", false, {"+$zq5x_full_erase#OK"}},
        {"$ZQ50,08c8$SLAG#", false, {"$SLAG#"}},    // '$' restarts
        {"$ZQ50,08c8,+$SLAG#", false, {"+$SLAG#"}}, // with its '+'
        {"$ab#O$SLAG#", false, {"$SLAG#"}},         // '$' inside the ending
        {"$abc#XYZ", false, {"$abc#XY"}},           // any two characters end it
        {"data=1\r$SD,0091#OK\r\n", true, {"data=1", "$SD,0091#OK"}},
        {"data=1\r", false, {}}, // no lines in bridge mode
        {"$noend\r", true, {"$noend"}},
        {"+$pf\r", true, {"+$pf"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameAll(c.bytes, c.lineMode, false), c.commands) << c.bytes;
        // The framer must keep its state between calls: fed singly, every command is split at each
        // possible place.
        EXPECT_EQ(frameAll(c.bytes, c.lineMode, true), c.commands) << c.bytes;
    }
}

TEST(SimFramer, ReportsWhereEachCommandEnds) {
    CommandFramer framer;
    std::vector<FramedCommand> out;
    const std::string bytes = "xx$SLAG#$SD,0091#OK";
    framer.feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), out);
    ASSERT_EQ(out.size(), 2u);
    // The offset is one past the command's last byte and counts the noise in front: two bytes of
    // "xx" and six of $SLAG# give 8.
    EXPECT_EQ(out[0].end, 8u);
    EXPECT_EQ(out[1].end, bytes.size());
}

TEST(SimFramer, DropsOverlongCommands) {
    const std::string longBody(CommandFramer::kMaxCommandLength + 10, 'a');
    // The overlong command vanishes whole, its #OK included, and framing picks up again at the
    // next '$'.
    EXPECT_EQ(frameAll("$" + longBody + "#OK$SLAG#", false, false),
              std::vector<std::string>{"$SLAG#"});
}

TEST(SimFaults, ParsesSettings) {
    Faults f;
    std::string error;
    ASSERT_TRUE(parseFaults("drop=0.25,delay=5,no-data", f, &error)) << error;
    // Parsing adds to the settings already there: drop and delay from the first call are still set
    // afterwards. The empty item between the two commas is skipped.
    ASSERT_TRUE(parseFaults("corrupt=0.5,,unplug-after=7,frame-error=1", f, &error)) << error;
    EXPECT_DOUBLE_EQ(f.drop, 0.25);
    EXPECT_EQ(f.delayMs, 5);
    EXPECT_TRUE(f.noData);
    EXPECT_DOUBLE_EQ(f.corrupt, 0.5);
    EXPECT_EQ(f.unplugAfter, 7);
    EXPECT_DOUBLE_EQ(f.frameError, 1.0);
    // The flash side's knobs go through the same option.
    ASSERT_TRUE(parseFaults("lock,ringcon=bad", f, &error)) << error;
    EXPECT_TRUE(f.isp.lock);
    EXPECT_TRUE(f.isp.ringconBad);

    // One row for each way to fail: out of range, empty or missing value, negative, not a number,
    // a fraction where a count is needed, a value given to a plain flag, and an unknown name.
    for (const char* bad : {"drop=1.5", "drop=", "drop", "delay=-1", "delay=x", "unplug-after=2.5",
                            "no-data=yes", "drop=0.1,bogus=1"}) {
        Faults g;
        g.delayMs = 3;
        EXPECT_FALSE(parseFaults(bad, g, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(g.delayMs, 3) << bad; // unchanged on failure
        // The last row starts with a valid drop=0.1, so this shows that nothing is applied unless
        // the whole text parses.
        EXPECT_EQ(g.drop, 0) << bad;
    }
}

TEST(SimFaults, CorruptionKeepsTheEnding) {
    Faults f;
    f.corrupt = 1;
    FaultInjector injector(f, 1);
    // Repeated because the damaged position is picked at random; the ending has to survive each
    // time.
    for (int i = 0; i < 50; ++i) {
        std::string reply = "$0A1B2C#OK";
        injector.maybeCorrupt(reply);
        EXPECT_EQ(reply.size(), 10u);
        EXPECT_EQ(reply.substr(7), "#OK");
        // Exactly one character is replaced and none is added or removed, so the '?' lies within
        // the first seven.
        EXPECT_EQ(std::count(reply.begin(), reply.end(), '?'), 1);
    }
}

TEST(SimFrames, BuildsTheThreeStreamFormats) {
    // Each word becomes four upper-case hex digits, leading zeros included.
    EXPECT_EQ(uartFrame(std::vector<uint16_t>{0x0102, 0xABCD}), "$0102ABCD#OK");

    const std::vector<uint8_t> keston = kestonFrame(std::vector<uint8_t>{0xAA, 0xBB});
    // Checksum: 0x00 + 0x02 + 0xFF + 0xFD + 0xAA + 0xBB = 0x0363.
    EXPECT_EQ(keston,
              (std::vector<uint8_t>{0x01, 0x00, 0x02, 0xFF, 0xFD, 0xAA, 0xBB, 0x03, 0x63, 0x04}));

    const std::vector<uint8_t> orvix = orvixFrame(std::vector<uint8_t>{0x01, 0x02});
    // The checksum is a 16-bit sum of the payload alone, 0x01 + 0x02 = 0x0003, high byte first.
    EXPECT_EQ(orvix, (std::vector<uint8_t>{'$', 'S', 'T', 0x01, 0x02, 0x00, 0x03, '#', 'O', 'K'}));
    EXPECT_TRUE(orvixFrameIsClean(orvix));
    // A payload that contains the start or the end marker could mislead a receiver searching for
    // frame borders, so such a frame is not clean.
    EXPECT_FALSE(orvixFrameIsClean(orvixFrame(std::vector<uint8_t>{'$', 'S', 'T'})));
    EXPECT_FALSE(orvixFrameIsClean(orvixFrame(std::vector<uint8_t>{'#', 'O', 'K', 0})));
    // A payload ending in '$' whose checksum is 0x5354 ("ST") would fake a start marker.
    std::vector<uint8_t> tricky(83, 0xFF);
    // 83 * 255 = 21165, plus 0x83 (131) and '$' (36) gives 21332, which is 0x5354. The marker is
    // therefore formed across the border between payload and checksum.
    tricky.push_back(0x83);
    tricky.push_back('$');
    ASSERT_EQ(sum16(tricky), 0x5354);
    EXPECT_FALSE(orvixFrameIsClean(orvixFrame(tricky)));
}

TEST(SimWireClock, CostsTenBitsPerByte) {
    using namespace std::chrono;
    const WireClock::Clock::time_point t0{};
    WireClock wire(250000, true);
    wire.reset(t0);
    // Ten bits at 250000 baud take 40 microseconds.
    EXPECT_EQ(wire.wireTime(1), microseconds(40));
    // A 35-byte command arriving at once completes 1.4 ms later.
    wire.beginChunk(t0);
    // The index counts from zero, so 34 means the 35th byte: 35 * 40 = 1400.
    EXPECT_EQ(wire.receivedAt(34) - t0, microseconds(1400));
    wire.endChunk(35);
    // A second chunk that arrives before the first has crossed the wire queues behind it.
    wire.beginChunk(t0 + microseconds(100));
    // The line is busy until 1400 although the chunk came at 100, so its first byte is in at 1440.
    EXPECT_EQ(wire.receivedAt(0) - t0, microseconds(1440));
    wire.endChunk(1);
    // Replies leave one after the other.
    EXPECT_EQ(wire.transmit(t0, 68) - t0, microseconds(2720));
    // The second reply follows the first: 2720 + 10 * 40 = 3120. Sending has its own queue, as the
    // first reply was not held up by the bytes received above.
    EXPECT_EQ(wire.transmit(t0, 10) - t0, microseconds(3120));

    // With timing switched off, both directions return the given time unchanged, whatever the byte
    // count.
    WireClock off(250000, false);
    off.beginChunk(t0 + microseconds(5));
    EXPECT_EQ(off.receivedAt(100), t0 + microseconds(5));
    EXPECT_EQ(off.transmit(t0 + microseconds(7), 1000), t0 + microseconds(7));

    // 57600 baud does not divide evenly; the time comes from the byte count, not a sum.
    WireClock slow(57600, true);
    // 576 bytes are 5760 bits, exactly 100 ms at 57600 baud. One byte takes about 173.6
    // microseconds, so adding up rounded bytes would drift away from this.
    EXPECT_EQ(duration_cast<nanoseconds>(slow.wireTime(576)), milliseconds(100));
}

TEST(SimTouchModel, RepeatsForTheSameSeedAndDiffersForAnother) {
    TouchModel a(7), b(7), c(8);
    bool differs = false;
    for (uint64_t t = 0; t < 30000; t += 37) {
        const ChannelFrame fa = a.sample(t);
        const ChannelFrame fb = b.sample(t);
        EXPECT_EQ(fa.rel, fb.rel);
        EXPECT_EQ(fa.base, fb.base);
        differs = differs || fa.rel != c.sample(t).rel;
    }
    EXPECT_TRUE(differs);
    // Sampling out of order gives the same values.
    TouchModel d(7);
    EXPECT_EQ(d.sample(25000).rel, TouchModel(7).sample(25000).rel);
    // Going back from 25000 to 1000 must match a fresh model, so a sample may depend only on the
    // seed and the time.
    EXPECT_EQ(d.sample(1000).rel, TouchModel(7).sample(1000).rel);
}

TEST(SimTouchModel, LooksLikeASensor) {
    TouchModel model(1);
    int touches = 0;
    uint64_t touchStart = 0;
    bool wasTouching = false;
    for (uint64_t t = 0; t < 60000; t += kScanPeriodMs) {
        const ChannelFrame f = model.sample(t);
        for (int k = 0; k < kTouchChannels; ++k) {
            EXPECT_GT(f.base[k], 1500);
            EXPECT_LT(f.base[k], 4000);
            // Bit k of the mask is set when the finger covers channel k; only uncovered channels
            // are held to the noise limit.
            const bool under = (f.fingerMask >> k) & 1;
            if (!under) {
                EXPECT_LE(f.rel[k], 11) << "idle noise stays small, t=" << t;
            }
        }
        if (f.touching) {
            const int keys = std::popcount(f.fingerMask);
            // A finger lies on one key or across two, never on none while touching.
            EXPECT_TRUE(keys == 1 || keys == 2);
            EXPECT_LT(f.x, kPanelWidth);
            EXPECT_LT(f.y, kPanelHeight);
        }
        if (f.touching && !wasTouching) {
            ++touches;
            touchStart = t;
        }
        if (!f.touching && wasTouching) {
            // Both edges are seen only at scan times, so the measured length can be off by up to
            // one scan, which is why the limits are not round numbers.
            EXPECT_GE(t - touchStart, 290u);
            EXPECT_LE(t - touchStart, 1010u);
        }
        wasTouching = f.touching;
    }
    // A touch every few seconds.
    EXPECT_GE(touches, 60 / 7);
    // Over 60 seconds the limits come to 8 and 30 touches, the first from integer division.
    EXPECT_LE(touches, 60 / 2);

    // The peak of a touch stands well clear of the default threshold.
    uint16_t peak = 0;
    for (uint64_t t = 0; t < 10000; t += kScanPeriodMs) {
        const ChannelFrame f = model.sample(t);
        // Takes the strongest channel over ten seconds, long enough to include a touch.
        peak = std::max(peak, *std::max_element(f.rel.begin(), f.rel.end()));
    }
    EXPECT_GE(peak, 300);
}

} // namespace
} // namespace orvix::sim

namespace orvix::sim {

TEST(SimFramer, ProgramFrameIsBinaryAndKConfirmsIt) {
    CommandFramer framer;
    // Address 0x0010, two data bytes that look like markers ('$', '#'), then '#', 'O', 0x00.
    const std::vector<uint8_t> frame = {'+',  '$', 'p', 'f', 0x00, 0x10, 0x00,
                                        0x02, '$', '#', '#', 'O',  0x00};
    std::vector<uint8_t> bytes = frame;
    bytes.push_back('K');
    bytes.push_back('K'); // a second K is noise: no frame before it
    std::vector<FramedCommand> out;
    framer.feed(bytes, out);
    ASSERT_EQ(out.size(), 2u);
    // Built from iterators because the frame holds zero bytes, at which a C string would end.
    EXPECT_EQ(out[0].text, std::string(frame.begin(), frame.end()));
    EXPECT_EQ(out[1].text, "K");
    // An ordinary command still frames afterwards.
    out.clear();
    // The binary mode has to end with its frame, so that text commands are recognised again.
    const std::string cmd = "$SD,0095#OK";
    framer.feed(std::span(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size()), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, cmd);
}

// The log keeps the latest commands, oldest first, and a reader's mark finds what came after it
// even once the log has wrapped many times.
TEST(SimCommandLog, KeepsTheLatestAndFindsWhatCameAfterAMark) {
    struct Case {
        std::size_t limit;
        int adds;
        uint64_t mark;
        std::vector<std::string> expected;
        bool complete;
    };
    // A mark is the number of commands added when the reader last looked. With limit 3 and 7
    // added, c4 to c6 remain: mark 4 needs nothing older and is complete, while mark 0 has lost c0
    // to c3. A limit of 0 keeps nothing, so only a reader with nothing to catch up on gets a
    // complete answer.
    const std::vector<Case> cases = {
        {3, 2, 0, {"c0", "c1"}, true},
        {3, 7, 0, {"c4", "c5", "c6"}, false},
        {3, 7, 4, {"c4", "c5", "c6"}, true},
        {3, 7, 5, {"c5", "c6"}, true},
        {3, 7, 7, {}, true},
        {3, 1000, 998, {"c998", "c999"}, true},
        {0, 4, 0, {}, false},
        {0, 4, 4, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "limit " << c.limit << ", " << c.adds << " added, mark " << c.mark);
        CommandLog log(c.limit);
        for (int i = 0; i < c.adds; ++i) {
            log.add("c" + std::to_string(i));
        }
        // Counts every command ever added, including those pushed out since.
        EXPECT_EQ(log.added(), static_cast<uint64_t>(c.adds));
        EXPECT_LE(log.size(), c.limit);
        // Starts as the wrong answer, so the check below fails if since leaves it unset.
        bool complete = !c.complete;
        EXPECT_EQ(log.since(c.mark, &complete), c.expected);
        EXPECT_EQ(complete, c.complete);
        const std::vector<std::string> all = log.all();
        EXPECT_EQ(all.size(), log.size());
        if (!all.empty()) {
            EXPECT_EQ(all.back(), "c" + std::to_string(c.adds - 1));
        }
    }
}

} // namespace orvix::sim
