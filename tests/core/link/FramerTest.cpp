/*
 * Checks the framers, which take bytes from a ring and assemble replies in a ReplyState. A test
 * feeds bytes, runs a framer once and looks at the reply text, the flag, the counters and what is
 * left in the ring. Partial frames survive between runs, so a frame may arrive in pieces. Framers
 * for binary frames turn them into the same kind of text reply and report through hooks, which
 * Captured records.
 */
#include "core/link/Framers.h"
#include "core/util/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix {
namespace {

// The result of push is ignored, so the bytes must fit into the free part of the ring.
void feed(ByteRing& ring, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        ring.push(b);
    }
}
void feed(ByteRing& ring, std::string_view text) {
    for (char c : text) {
        ring.push(static_cast<uint8_t>(c));
    }
}

// 0x01, length and its complement, payload, 16-bit sum of header and payload, 0x04.
std::vector<uint8_t> kestonFrame(const std::vector<uint8_t>& payload) {
    const uint16_t len = static_cast<uint16_t>(payload.size());
    // The operand is widened to int before it is inverted, so the cast is needed to get 16 bits
    // back.
    const uint16_t inv = static_cast<uint16_t>(~len);
    std::vector<uint8_t> frame;
    // Eight bytes surround the payload: start, four of header, two of checksum and the end byte.
    frame.reserve(payload.size() + 8);
    frame.push_back(0x01);
    for (uint8_t b : {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF),
                      static_cast<uint8_t>(inv >> 8), static_cast<uint8_t>(inv & 0xFF)}) {
        frame.push_back(b);
    }
    for (uint8_t b : payload) {
        frame.push_back(b);
    }
    uint16_t sum = 0;
    // Starts at 1 to leave out the start byte. For the payload 04 00 02 AA BB the header is 00 05
    // FF FA and the sum is 873, sent as 03 69.
    for (size_t i = 1; i < frame.size(); ++i) {
        sum = static_cast<uint16_t>(sum + frame[i]);
    }
    frame.push_back(static_cast<uint8_t>(sum >> 8));
    frame.push_back(static_cast<uint8_t>(sum & 0xFF));
    frame.push_back(0x04);
    return frame;
}

struct Captured {
    std::vector<std::string> bar;
    std::vector<std::string> console;
    int touches = 0;
    TouchPointTable table;
    // The hooks point back into this object, so it must outlive them and stay where it is.
    StreamFramerHooks hooks() {
        StreamFramerHooks h;
        h.messageBar = [this](const std::string& t) { bar.push_back(t); };
        h.console = [this](const std::string& t) { console.push_back(t); };
        h.touchPointsChanged = [this] { ++touches; };
        h.touchTable = &table;
        // Does nothing, so that the tests do not wait.
        h.pause = [](int) {};
        return h;
    }
};

} // namespace

TEST(BridgeTextFramer, SecondReplyStaysQueuedForTheNextRun) {
    ByteRing ring;
    ReplyState st;
    feed(ring, "$0A1B#OK$22#OK");
    runBridgeTextFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$0A1B#OK");
    EXPECT_EQ(st.ReplyFlag.load(), kReplyComplete);
    // One run frames one reply: 8 of the 14 characters are taken and "$22#OK" stays.
    EXPECT_EQ(ring.count(), 6u);

    // A new command clears the state; the queued reply is framed when further bytes arrive.
    {
        std::lock_guard lock(st.mutex);
        // The caller must hold the mutex, as the name says.
        st.clearForCommandLocked();
    }
    feed(ring, "$");
    runBridgeTextFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$22#OK");
    EXPECT_EQ(ring.count(), 1u);
}

TEST(BridgeTextFramer, FrameEndsTwoCharactersAfterHashWhateverThoseAre) {
    ByteRing ring;
    ReplyState st;
    feed(ring, "$12#");
    runBridgeTextFramer(ring, st);
    EXPECT_EQ(st.ReplyFlag.load(), kReplyNone) << "partial frame waits for more";
    // The characters have moved from the ring into the assembly buffer, so the next run needs only
    // the two that are missing.
    EXPECT_EQ(ring.count(), 0u);
    feed(ring, "ER");
    runBridgeTextFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$12#ER");
}

TEST(BridgeTextFramer, OverlongReplyRestartsAssemblyInsteadOfOverrunning) {
    ByteRing ring;
    ReplyState st;
    feed(ring, std::string(3000, '5'));
    runBridgeTextFramer(ring, st);
    EXPECT_LT(st.assemblyPos, ReplyState::kBufferSize);
    EXPECT_EQ(st.ReplyFlag.load(), kReplyNone);
    feed(ring, "$AB#OK");
    runBridgeTextFramer(ring, st);
    EXPECT_EQ(st.ReplyFlag.load(), kReplyComplete);
    const std::string text = st.replyText();
    // Only the end is compared, because fives left from the restarted assembly may come before the
    // frame. This framer does not wait for a '$'.
    EXPECT_EQ(text.substr(text.size() - 6), "$AB#OK");
}

// A frame as long as the reply buffer still leaves a terminated text: one of 2047 characters
// is kept whole, one of 2048 gives up its last character (after the '#') to the terminator.
TEST(ReplyFramers, AFrameThatFillsTheReplyBufferIsStillATerminatedText) {
    struct Case {
        const char* framer;
        void (*run)(ByteRing&, ReplyState&);
    };
    for (const Case c : {Case{"bridge text", &runBridgeTextFramer}, Case{"UART", &runUartFramer}}) {
        for (const size_t length : {ReplyState::kBufferSize - 1, ReplyState::kBufferSize}) {
            SCOPED_TRACE(std::string(c.framer) + " frame of " + std::to_string(length));
            ByteRing ring;
            ReplyState st;
            // One '$', length - 4 letters and "#OK" add up to the wanted length. At 2048 the 'K'
            // is lost, while the '#' at index 2045 is kept.
            const std::string frame = "$" + std::string(length - 4, 'A') + "#OK";
            feed(ring, frame);
            c.run(ring, st);
            ASSERT_EQ(st.ReplyFlag.load(), kReplyComplete);
            EXPECT_EQ(st.reply.back(), '\0');
            const std::string text = st.replyText();
            EXPECT_EQ(text, frame.substr(0, ReplyState::kBufferSize - 1));
            EXPECT_NE(text.find('#'), std::string::npos);
        }
    }
}

// Unlike the bridge text framer, this one empties the ring, so text after the reply is dropped
// with the noise before it.
TEST(UartFramer, TakesLineFromDollarToOkAndIgnoresNoise) {
    ByteRing ring;
    ReplyState st;
    feed(ring, "xx#OK$0102#OK trailing");
    runUartFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$0102#OK");
    EXPECT_EQ(ring.count(), 0u);
    feed(ring, "$0304#");
    runUartFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$0102#OK") << "incomplete line keeps the last reply";
    feed(ring, "OK");
    runUartFramer(ring, st);
    EXPECT_EQ(st.replyText(), "$0304#OK");
}

TEST(OrvixFramer, GoodFrameBecomesUpperCaseHexWithNineAEnding) {
    ByteRing ring;
    ReplyState st;
    Captured cap;
    // The last two bytes before the '#' are the checksum, the 16-bit sum of the data: 01 + 02 =
    // 0003. They stay in the reply text. The console shows the bad count first, then the good one.
    feed(ring, std::vector<uint8_t>{'$', 'S', 'T', 0x01, 0x02, 0x00, 0x03, '#', 'O', 'K'});
    runOrvixFramer(ring, st, cap.hooks());
    EXPECT_EQ(st.replyText(), "$01020003#9A");
    EXPECT_EQ(st.ReplyFlag.load(), kReplyComplete);
    EXPECT_EQ(st.goodFrames, 1u);
    EXPECT_EQ(cap.console, std::vector<std::string>{" [0000, 0001]"});
}

TEST(OrvixFramer, BadChecksumClearsAndCounts) {
    ByteRing ring;
    ReplyState st;
    Captured cap;
    // AB + CD is 0178, which does not match the 0001 sent.
    feed(ring, std::vector<uint8_t>{'$', 'S', 'T', 0xAB, 0xCD, 0x00, 0x01, '#', 'O', 'K'});
    runOrvixFramer(ring, st, cap.hooks());
    EXPECT_EQ(st.replyText(), "");
    EXPECT_EQ(st.ReplyFlag.load(), kReplyNone);
    EXPECT_EQ(st.badFrames, 1u);
    EXPECT_EQ(st.consecutiveErrors, 1u);
    EXPECT_EQ(cap.console, std::vector<std::string>{" [0001, 0000]"});
}

TEST(KestonFramer, ValidFrameDecodesDataBlock) {
    // Payload: one data record (type 4, length 2, AA BB).
    const std::vector<uint8_t> frame = kestonFrame({0x04, 0x00, 0x02, 0xAA, 0xBB});

    ByteRing ring;
    ReplyState st;
    Captured cap;
    feed(ring, std::vector<uint8_t>{0x55, 0x66}); // noise before the start byte
    feed(ring, frame);
    runKestonFramer(ring, st, cap.hooks());
    // The reply holds the record's length and data without its type byte.
    EXPECT_EQ(st.replyText(), "$0002AABB#9A");
    EXPECT_EQ(st.consecutiveErrors, 0u);
    EXPECT_EQ(ring.count(), 0u);
}

TEST(KestonFramer, HeaderOfTwoBytesAndItsComplementIsAccepted) {
    // 01 | 00 02 FF FD | AA BB | checksum | 04, the payload being an unknown record type.
    const uint16_t sum = 0x00 + 0x02 + 0xFF + 0xFD + 0xAA + 0xBB;
    ByteRing ring;
    ReplyState st;
    Captured cap;
    // Set above 0 so that the reset by a valid header can be seen.
    st.consecutiveErrors = 5;
    feed(ring, std::vector<uint8_t>{0x01, 0x00, 0x02, 0xFF, 0xFD, 0xAA, 0xBB,
                                    static_cast<uint8_t>(sum >> 8),
                                    static_cast<uint8_t>(sum & 0xFF), 0x04});
    runKestonFramer(ring, st, cap.hooks());
    EXPECT_EQ(st.consecutiveErrors, 0u);
    EXPECT_TRUE(cap.bar.empty());
}

TEST(KestonFramer, TouchRecordFillsTouchTable) {
    // A touch record: count 2, one ignored byte, two (x, y) entries.
    const std::vector<uint8_t> frame =
        kestonFrame({0x01, 0x00, 0x0A, 2, 0x00, 0x01, 0x23, 0x04, 0x56, 0x00, 0x10, 0x00, 0x20});
    ByteRing ring;
    ReplyState st;
    Captured cap;
    feed(ring, frame);
    runKestonFramer(ring, st, cap.hooks());
    EXPECT_EQ(cap.touches, 1);
    EXPECT_EQ(cap.table.byte(0), 0x0A);
    EXPECT_EQ(cap.table.point(0).x, 0x0123);
    EXPECT_EQ(cap.table.point(0).y, 0x0456);
    EXPECT_EQ(cap.table.point(1).x, 0x0010);
    EXPECT_EQ(cap.table.point(1).y, 0x0020);
}

TEST(KestonFramer, TwelveBadHeadersWarnOnceWithTwelve) {
    ByteRing ring;
    ReplyState st;
    Captured cap;
    const auto hooks = cap.hooks();
    for (int i = 0; i < 12; ++i) {
        // The second pair repeats the length instead of its complement FF FD, so the header is
        // refused.
        feed(ring, std::vector<uint8_t>{0x01, 0x00, 0x02, 0x00, 0x02});
        runKestonFramer(ring, st, hooks);
        if (i < 11) {
            EXPECT_TRUE(cap.bar.empty()) << i;
        }
    }
    // The first eleven errors stay silent. The twelfth gives the one warning, which shows 12, and
    // the counter stands at 13 afterwards.
    EXPECT_EQ(cap.bar, std::vector<std::string>{"Baudrate error!! : 12"});
    EXPECT_EQ(st.consecutiveErrors, 13u);
    // A valid header is enough to reset the counter, before any payload has arrived.
    feed(ring, std::vector<uint8_t>{0x01, 0x00, 0x02, 0xFF, 0xFD});
    runKestonFramer(ring, st, hooks);
    EXPECT_EQ(st.consecutiveErrors, 0u);
}

} // namespace orvix
