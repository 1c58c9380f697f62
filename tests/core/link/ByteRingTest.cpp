/*
 * Checks the byte queue on its own and the port that fills it. The ring accepts single bytes until
 * it is full, while the port takes a chunk whole or not at all and reports a refusal as a message
 * box. The port tests need no device: they queue bytes directly, close a port that was never
 * opened, or open a path that does not exist. RecordingSink collects the boxes so that their text
 * and number can be compared.
 */
#include "core/link/ByteRing.h"
#include "core/link/CBridgePort.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvix {

TEST(ByteRing, HoldsAtMost8191BytesInOrder) {
    ByteRing ring;
    for (uint32_t i = 0; i < 8191; ++i) {
        ASSERT_TRUE(ring.push(static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(ring.count(), 8191u);
    EXPECT_FALSE(ring.push(0xAA)) << "the 8192nd byte never enters";
    uint8_t b = 0;
    for (uint32_t i = 0; i < 8191; ++i) {
        ASSERT_TRUE(ring.pop(b));
        // The pushed values repeat after 256, so the comparison casts the counter in the same way.
        ASSERT_EQ(b, static_cast<uint8_t>(i));
    }
    EXPECT_FALSE(ring.pop(b));
    // Indices wrap around the end of the slots.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ring.push(0x11));
        ASSERT_TRUE(ring.pop(b));
        EXPECT_EQ(b, 0x11);
    }
    ring.push(1);
    ring.clear();
    EXPECT_EQ(ring.count(), 0u);
}

TEST(ByteRing, ChunkIsQueuedOnlyWhenSmallerThanFreeSpace) {
    struct Case {
        size_t chunk;
        bool taken;
    };
    // With 6200 bytes queued, 8191 - 6200 = 1991 are free. A chunk of 1991 fits exactly; one of
    // 1992 is refused and leaves the queue as it was.
    for (const Case c : {Case{2048, false}, Case{1992, false}, Case{1991, true}}) {
        test::RecordingSink sink;
        ReplyState st;
        CBridgePort port(st, sink);
        std::vector<uint8_t> fill(6200, 0x30);
        port.queueChunk(fill.data(), fill.size());
        ASSERT_EQ(port.queue().count(), 6200u);
        std::vector<uint8_t> chunk(c.chunk, 0x31);
        port.queueChunk(chunk.data(), chunk.size());
        EXPECT_EQ(port.queue().count(), c.taken ? 6200u + c.chunk : 6200u) << c.chunk;
        EXPECT_EQ(sink.boxesSeen(), c.taken ? std::vector<std::string>{}
                                            : std::vector<std::string>{"m_QueueRead FULL!"});
    }
}

TEST(CBridgePort, ClosedPortCloseClearsReplyState) {
    test::RecordingSink sink;
    ReplyState st;
    CBridgePort port(st, sink);
    // Stands for a reply that was only partly read, so that the test can see each field being
    // reset.
    st.reply[0] = '$';
    st.assemblyPos = 5;
    st.ReplyFlag = kReplyComplete;
    port.Close();
    EXPECT_EQ(st.reply[0], '\0');
    EXPECT_EQ(st.assemblyPos, 0u);
    EXPECT_EQ(st.ReplyFlag.load(), kReplyNone);
    EXPECT_TRUE(sink.boxesSeen().empty());
}

TEST(CBridgePort, DeviceNamesMapToDevicePaths) {
    EXPECT_EQ(CBridgePort::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(CBridgePort::devicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(CBridgePort::devicePath("/dev/serial/by-id/usb-Vorlan_KV2-if00"),
              "/dev/serial/by-id/usb-Vorlan_KV2-if00");
}

TEST(CBridgePort, UnopenableDeviceReportsPortOpenError) {
    test::RecordingSink sink;
    ReplyState st;
    CBridgePort port(st, sink);
    EXPECT_FALSE(port.Open("/nonexistent/ttyNOPE", 57600));
    EXPECT_FALSE(port.isOpen());
    // The box is "Port open error!" and, on the lines below it, why.
    ASSERT_EQ(sink.boxesSeen().size(), 1u);
    // Only the first line is compared, because the reason below it depends on the system.
    EXPECT_EQ(sink.boxesSeen()[0].substr(0, sink.boxesSeen()[0].find('\n')), "Port open error!");
}

} // namespace orvix
