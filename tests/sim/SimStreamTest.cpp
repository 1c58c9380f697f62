// The target's own frame streams, read from the tty and checked the way a host framer checks
// them: markers, lengths and checksums.
#include <gtest/gtest.h>

#include <thread>

#include "sim/PtyHost.h"
#include "sim/Streams.h"
#include "sim/VirtualBridge.h"

namespace orvix::sim {
namespace {

using namespace std::chrono_literals;
using test::PtyHost;

// Reads the target's frame streams as raw tty bytes and takes them apart as a receiver would. The
// fixture's start searches the touch model for a moment with a finger down, keeps that sample in
// frame, and only then starts the bridge and opens the host, so received words can be compared
// with known values. KESTON streams are cut up by kestonFrames using the length in each header,
// ORVIX streams by a fixed size, and UART frames are compared as whole text. Words are sent high
// byte first, which is what be16 undoes; it needs two bytes from the given offset.
uint16_t be16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

class SimStream : public ::testing::Test {
protected:
    // An ASSERT in here ends only this function, not the test that called it. Calling it again
    // replaces the bridge, so the host should be closed before that.
    void start(StreamMode mode, double frameError = 0) {
        Options opts;
        opts.wireDelay = false;
        // Keeps the model at the time set below instead of letting it run on.
        opts.liveModel = false;
        opts.stream = mode;
        opts.streamRateHz = 200;
        opts.faults.frameError = frameError;
        bridge = std::make_unique<VirtualBridge>(opts);
        // Freeze the model while a finger is down, so frames carry a touch.
        for (uint64_t t = 0; t < 20000; t += kScanPeriodMs) {
            // Done before start, while the bridge is not yet serving.
            bridge->target().setModelTime(t);
            if (bridge->target().channels().touching) {
                break;
            }
        }
        // A copy of the sample, against which the tests compare every frame. If the search found
        // no touch, this is simply its last sample.
        frame = bridge->target().channels();
        std::string error;
        ASSERT_TRUE(bridge->start(&error)) << error;
        ASSERT_TRUE(host.open(bridge->ttyPath()));
    }

    std::unique_ptr<VirtualBridge> bridge;
    PtyHost host;
    ChannelFrame frame;
};

// The header and checksum results are stored and not asserted, so the same splitter serves both
// good and deliberately spoiled streams.
struct KestonFrame {
    bool headerOk = false;
    bool checksumOk = false;
    std::vector<uint8_t> payload;
};

// Splits the byte stream into KESTON frames; a partial frame at the end is left out.
std::vector<KestonFrame> kestonFrames(const std::vector<uint8_t>& bytes) {
    std::vector<KestonFrame> frames;
    std::size_t i = 0;
    // Five bytes are needed before the length can be read and checked: the start byte, the length
    // and its complement.
    while (i + 5 <= bytes.size()) {
        EXPECT_EQ(bytes[i], 0x01) << "at " << i;
        const uint16_t length = be16(bytes, i + 1);
        // A spoiled header still carries the true length in its first two bytes.
        if (i + 8 + length > bytes.size()) {
            break;
        }
        KestonFrame f;
        // The cast matters: ~ works on int, so without it the result would be negative and never
        // equal the 16-bit word. Length 0x0002 pairs with 0xFFFD.
        f.headerOk = static_cast<uint16_t>(~length) == be16(bytes, i + 3);
        f.payload.assign(bytes.begin() + static_cast<long>(i + 5),
                         bytes.begin() + static_cast<long>(i + 5 + length));
        uint32_t sum = 0;
        // The sum covers length, complement and payload, but neither the start byte nor the
        // checksum itself.
        for (std::size_t k = i + 1; k < i + 5 + length; ++k) {
            sum += bytes[k];
        }
        f.checksumOk = (sum & 0xFFFF) == be16(bytes, i + 5 + length);
        EXPECT_EQ(bytes[i + 7 + length], 0x04);
        frames.push_back(std::move(f));
        // Eight bytes surround the payload: start, two of length, two of complement, two of
        // checksum and the end byte.
        i += 8 + length;
    }
    return frames;
}

TEST_F(SimStream, UartFramesCarryRelAndBaseAsHexText) {
    start(StreamMode::Uart);
    std::vector<uint16_t> words(frame.rel.begin(), frame.rel.end());
    words.insert(words.end(), frame.base.begin(), frame.base.end());
    const std::string expected = uartFrame(words);
    // Eight REL and eight BASE words at four hex digits each make the 64.
    ASSERT_EQ(expected.size(), 1 + 64 + 3u);
    for (int i = 0; i < 3; ++i) {
        // With the model frozen, successive frames must be identical.
        EXPECT_EQ(host.readReply(), expected) << i;
    }
}

TEST_F(SimStream, KestonFramesHaveValidChecksumsAndTouchRecords) {
    start(StreamMode::Keston);
    const auto frames = kestonFrames(host.readFor(200ms, 600));
    ASSERT_GE(frames.size(), 2u);
    for (const auto& f : frames) {
        EXPECT_TRUE(f.headerOk);
        EXPECT_TRUE(f.checksumOk);
        const auto& p = f.payload;
        // Data block record: type 4, length 64, REL words first.
        ASSERT_GE(p.size(), 3u + 64u);
        EXPECT_EQ(p[0], kRecordDataBlock);
        EXPECT_EQ(be16(p, 1), 64);
        for (int k = 0; k < kTouchChannels; ++k) {
            EXPECT_EQ(be16(p, 3 + 2 * k), frame.rel[k]);
            // BASE starts 16 bytes after REL, which is eight words of two bytes.
            EXPECT_EQ(be16(p, 3 + 16 + 2 * k), frame.base[k]);
        }
        // Touch points record: count 1, one ignored byte, x and y.
        ASSERT_EQ(p.size(), 3u + 64u + 3u + 2u + 4u);
        EXPECT_EQ(p[67], kRecordTouchPoints);
        // The six bytes are the count, the ignored byte and two words for x and y, so the whole
        // payload is 67 + 9 = 76 bytes.
        EXPECT_EQ(be16(p, 68), 6);
        EXPECT_EQ(p[70], 1);
        EXPECT_EQ(be16(p, 72), frame.x);
        EXPECT_EQ(be16(p, 74), frame.y);
        EXPECT_LT(frame.x, kPanelWidth);
        EXPECT_LT(frame.y, kPanelHeight);
    }
}

TEST_F(SimStream, KestonFrameErrorSpoilsEveryFrame) {
    start(StreamMode::Keston, 1.0);
    const auto frames = kestonFrames(host.readFor(200ms, 600));
    ASSERT_GE(frames.size(), 2u);
    for (const auto& f : frames) {
        // A spoiled frame may fail in its header or in its checksum; one of the two is enough.
        EXPECT_FALSE(f.headerOk && f.checksumOk);
    }
}

TEST_F(SimStream, OrvixFramesCarryTheirChecksum) {
    for (double frameError : {0.0, 1.0}) {
        start(StreamMode::Orvix, frameError);
        const std::vector<uint8_t> bytes = host.readFor(200ms, 400);
        int seen = 0;
        // A frame is 3 marker bytes, 64 of payload, 2 of checksum and 3 of ending, 72 in all.
        for (std::size_t i = 0; i + 72 <= bytes.size(); i += 72, ++seen) {
            ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(i),
                                  bytes.begin() + static_cast<long>(i + 3)),
                      "$ST");
            ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(i + 69),
                                  bytes.begin() + static_cast<long>(i + 72)),
                      "#OK");
            const std::vector<uint8_t> frameBytes(bytes.begin() + static_cast<long>(i),
                                                  bytes.begin() + static_cast<long>(i + 72));
            EXPECT_TRUE(orvixFrameIsClean(frameBytes));
            const std::vector<uint8_t> payload(frameBytes.begin() + 3, frameBytes.begin() + 67);
            // One comparison serves both rounds: the checksum must match with no frame errors and
            // must differ when every frame is spoiled.
            EXPECT_EQ(sum16(payload) == be16(frameBytes, 67), frameError == 0);
            EXPECT_EQ(be16(payload, 0), frame.rel[0]);
            // The touch count is word 25 of the payload, at byte offset 50.
            EXPECT_EQ(be16(payload, 2 * 25), 1); // one touch point
        }
        // Without this, a stream that sent nothing would pass, as the loop would not run.
        EXPECT_GE(seen, 2);
        host.close();
    }
}

TEST_F(SimStream, TakesCarriageReturnCommandsWhileStreaming) {
    start(StreamMode::Keston);
    // The host writes a command one byte at a time and ends it with CR.
    for (char c : std::string("$ZQ10wbit,00c8,0014,0042,0000,0000#OK\r")) {
        host.send(std::string(1, c));
    }
    host.send("data=0\r");
    // Waits up to five seconds on the served count, since no reply comes back in this mode to wait
    // for.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500 && bridge->commandsServed() < 2; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return bridge->commandsServed() == 2;
    }());
    // The CR after #OK adds no command of its own, and the CR that ends data=0 is not part of the
    // logged text.
    EXPECT_EQ(bridge->commandLog(),
              (std::vector<std::string>{"$ZQ10wbit,00c8,0014,0042,0000,0000#OK", "data=0"}));
    EXPECT_EQ(bridge->target().peek(0x14), 0x42);
    EXPECT_EQ(bridge->target().dataSelect(), DataSelect::Sum);

    // Frames from now on carry BASE + REL in their first words; nothing else was sent back.
    host.readFor(50ms);
    const auto frames = kestonFrames(host.readFor(100ms, 300));
    ASSERT_FALSE(frames.empty());
    // The last frame is the one surest to have been built after data=0 took effect. Offset 3 skips
    // the record's type and length.
    EXPECT_EQ(be16(frames.back().payload, 3), frame.base[0] + frame.rel[0]);
}

} // namespace
} // namespace orvix::sim
