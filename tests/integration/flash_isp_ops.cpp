// The flash operations against the simulated chip over a real pseudo-terminal: the exact bytes
// on the wire, the status handling and every failure message.
#include "integration/flash_fixture.h"

#include "core/link/BridgeCommands.h"
#include "core/util/Format.h"

namespace orvix {
namespace {

using test::FlashLinkTest;

// The name has to be in the chip table: the looked-up index is dereferenced without a check, so an
// unknown name is no usable argument here.
const ChipModel& chip(std::string_view name) {
    return ChipModelTable[*chipModelIndex(name)];
}

class FlashIspOps : public FlashLinkTest {
protected:
    // Writes a repeatable pattern over from..to, both ends included, and makes `to` the image's
    // last address. Since 13 is odd, any 256 neighbouring addresses get 256 different values, so
    // data shifted by a few bytes cannot compare equal. Bytes outside the range keep what they
    // held.
    void fill(uint32_t from, uint32_t to, uint8_t seed) {
        for (uint32_t a = from; a <= to; ++a) {
            image->bytes[a] = static_cast<uint8_t>(seed + a * 13);
        }
        image->lastAddress = to;
    }
};

// A select with the device code 255 names the chip model of the settings; a port that has no
// chip model to ask selects nothing rather than "$SD,00FF".
TEST_F(FlashIspOps, SelectWith255SendsTheSelectedChipModelsCode) {
    struct Case {
        const char* chip;
        const char* select;
    };
    for (const Case c : {Case{"ZQ900", "$SD,0096#OK"}, Case{"ZQ5.2H", "$SD,0091#OK"},
                         Case{"ZQ710", "$SD,0095#OK"}}) {
        SCOPED_TRACE(c.chip);
        startPeer(c.chip);
        const int index = *chipModelIndex(c.chip);
        // The port is built here, not taken from the fixture, because the callback passed as the
        // last argument is what supplies the chip model index when code 255 is selected.
        LinkIspPort selected(link, peer->path(), "KV2", [index] { return index; });
        ASSERT_TRUE(selected.OpenBridgePort());
        EXPECT_TRUE(selected.SelectDevice({}, kModeVdd3V, kSelectedChipDevice));
        const auto commands = peer->commands();
        // Checked with ASSERT because the next lines index the vector. The first command is left
        // unexamined; only the select and the status command after it matter here.
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(commands[1], c.select);
        EXPECT_EQ(commands[2], "$set_status,0007#OK");
        link.port().Close();
        peer->stop();
    }

    startPeer("ZQ710");
    // Without the callback, 255 cannot be turned into a device code, so the select must fail
    // before anything reaches the wire. The message shows the requested code itself, 255 printed
    // as 0xff.
    LinkIspPort noChip(link, peer->path(), "KV2");
    ASSERT_TRUE(noChip.OpenBridgePort());
    EXPECT_FALSE(noChip.SelectDevice({}, kModeVdd3V, kSelectedChipDevice));
    EXPECT_TRUE(peer->commands().empty());
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"set device error! 0xff"});
}

TEST_F(FlashIspOps, OneBlockIsOneFrameFollowedByK) {
    startPeer("ZQ710");
    openPort();
    std::vector<uint8_t> data(16);
    for (int k = 0; k < 16; ++k) {
        data[k] = static_cast<uint8_t>(0x40 + k);
        image->bytes[k] = data[k];
    }
    image->lastAddress = 0x000F;
    auto ctx = context(chip("ZQ710"));
    ASSERT_TRUE(ProgramImage(ctx, 144));

    // The frame is "+$pf", the start address high byte first, the length high byte first, the
    // data, then a three-byte tail. Here address 0x0000 and length 0x0010 stand for bytes 0 to 15.
    // The zero bytes are appended as single characters because a plain string literal would end at
    // the first of them.
    std::string expected = std::string("+$pf") + '\0' + '\0' + '\0' + '\x10';
    expected.append(data.begin(), data.end());
    expected += std::string("#O") + '\0';
    EXPECT_EQ(peer->log(), (std::vector<std::string>{expected, "K"}));
    EXPECT_EQ(observer.statusSeen(), std::vector<std::string>{"Address[0x000F] , (0)"});
    EXPECT_EQ(observer.progressSeen(), std::vector<int>{1000});
    EXPECT_TRUE(sink.boxesSeen().empty());
}

TEST_F(FlashIspOps, LastBlockIsShortenedAndErasedBlocksAreSkipped) {
    startPeer("ZQ710");
    openPort();
    // 0x0000 to 0x0095 is 150 bytes: one full block of 144 and a rest of 6. The second frame
    // therefore starts at 0x0090 with length 6 and is 8 + 6 + 3 = 17 bytes long.
    fill(0x0000, 0x0095, 1);
    auto ctx = context(chip("ZQ710"));
    ASSERT_TRUE(EraseCode(ctx));
    ASSERT_TRUE(ProgramImage(ctx, 144));
    const auto frames = peer->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].substr(0, 8), std::string("+$pf") + '\0' + '\x90' + '\0' + '\x06');
    EXPECT_EQ(frames[1].size(), 8u + 6u + 3u);
    EXPECT_EQ(peer->isp().flashBytes(0x90, 6),
              std::vector<uint8_t>(image->bytes.begin() + 0x90, image->bytes.begin() + 0x96));

    // A block of 144 bytes 0xFF sends nothing and only moves status and progress on.
    peer->clearLog();
    image->clear();
    // One byte at 0x0100 leaves the block 0x0000 to 0x008F blank, while the next, 0x0090 to
    // 0x0100, has something to send. Hence a single frame for two blocks.
    image->bytes[0x0100] = 0x00;
    image->lastAddress = 0x0100;
    ASSERT_TRUE(ProgramImage(ctx, 144));
    EXPECT_EQ(peer->frames().size(), 1u);
    EXPECT_EQ(observer.statusSeen().back(), "Address[0x0100] , (0)");
    const auto statuses = observer.statusSeen();
    // The number in brackets is the distance to the last address: after the skipped block the
    // position is 0x0090, and 0x0100 - 0x0090 = 112. The text for a skipped block has no space
    // before the comma, unlike the one for a programmed block.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Address[0x0090], (112)"),
              statuses.end());
}

TEST_F(FlashIspOps, WordBlocksCarryWordAddressesThenTheChecksumIsCompared) {
    startPeer("ZQ900");
    openPort();
    auto ctx = context(chip("ZQ900"));
    ASSERT_TRUE(EraseCode(ctx));
    // The image is indexed by byte but this chip is addressed by word, so bytes 0x2000 to 0x203F
    // are words 0x1000 to 0x101F, and lastAddress is given in words.
    for (uint32_t b = 0x2000; b < 0x2040; ++b) {
        image->bytes[b] = static_cast<uint8_t>(b);
    }
    image->lastAddress = 0x101F;
    ASSERT_TRUE(ProgramWordImage(ctx, true));
    const auto frames = peer->frames();
    ASSERT_EQ(frames.size(), 2u);
    // The address field counts words while the length field counts bytes: 0x20 bytes are 16 words,
    // so the second frame starts at 0x1010. The explicit size 4 keeps the zero byte inside the
    // expected string.
    EXPECT_EQ(frames[0].substr(4, 4), std::string("\x10\x00\x00\x20", 4));
    EXPECT_EQ(frames[1].substr(4, 4), std::string("\x10\x10\x00\x20", 4));
    const auto cmds = peer->commands();
    EXPECT_EQ(cmds[0], "$isp_erase_chip,1000,2fff#OK");
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "$ZQ900_CHECKSUM,3000#OK"), 1);
    EXPECT_EQ(cmds.back(), "$isp_read_flash,1010,0010#OK"); // verified up to the last word
    // The expected sum is computed from the image, so the message is checked for agreement between
    // image and device as well as for its format.
    const unsigned sum = ComputeImageChecksum(*image, chip("ZQ900"));
    const auto statuses = observer.statusSeen();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        strFormat("CheckSum Pass!![%04X : %x04X]", sum, sum)),
              statuses.end());
    EXPECT_TRUE(sink.boxesSeen().empty());
}

TEST_F(FlashIspOps, BlockStatusMessages) {
    struct Case {
        const char* faults;
        const char* message;
    };
    // The response code is printed in lower case without padding, so status 0A appears as 0xa and
    // not 0x0a.
    const Case cases[] = {
        {"pfstatus=84", "program fail,response[0x84]."},
        {"pfstatus=0A", "program fail,response[0xa]."},
        {"lock", "program fail,response[0xfe] Locking."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        startPeer("ZQ710", c.faults);
        openPort();
        // Two blocks of 16 bytes are loaded, so a single frame in the log proves that the second
        // was never sent.
        fill(0, 0x1F, 3);
        auto ctx = context(chip("ZQ710"));
        EXPECT_FALSE(ProgramImage(ctx, 16));
        EXPECT_EQ(peer->frames().size(), 1u); // the run ends at the failing block
        EXPECT_EQ(sink.boxesSeen().back(), c.message);
        link.port().Close();
    }
    // Data the chip has no flash for.
    startPeer("ZQ710");
    openPort();
    // The range straddles 0x7FFF, the last address this chip's erase command names. Counted in
    // blocks of 144 from 0, the failing one is 0x7FB0 to 0x800F, which begins inside the flash and
    // runs past its end.
    fill(0x7FF0, 0x800F, 5);
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(ProgramImage(ctx, 144));
    EXPECT_EQ(sink.boxesSeen().back(), "program fail,response[0xfd] address fail.");
}

TEST_F(FlashIspOps, UnansweredBlockFailsWithCannotReceive) {
    // The peer takes the frame but leaves the "K" after it unanswered, and that missing answer is
    // what fails the block.
    startPeer("ZQ710", "mute=K");
    openPort();
    fill(0, 0x0F, 1);
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(ProgramImage(ctx, 144));
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"cannot receive data!"});
}

TEST_F(FlashIspOps, StopEndsProgrammingAtTheNextBlockWithoutAMessage) {
    startPeer("ZQ710");
    openPort();
    fill(0, 0x3FF, 1);
    // The stop is requested from inside ProgramImage, by the first status report. The 1024 bytes
    // would need eight blocks, so one frame shows that the request is honoured between blocks.
    observer.onStatus = [&](const std::string&) { stop.request_stop(); };
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(ProgramImage(ctx, 144));
    EXPECT_EQ(peer->frames().size(), 1u);
    EXPECT_TRUE(sink.boxesSeen().empty());
    // The stop request stays set, so verify gives up as well, before it sends a read: the only
    // text command in the log is the "K" of the one programmed block.
    EXPECT_FALSE(VerifyImage(ctx));
    EXPECT_TRUE(peer->commands() == std::vector<std::string>{"K"});
}

TEST_F(FlashIspOps, EraseCommandsAndMessages) {
    // The order matters: each startPeer replaces the peer, so the command check after the loop
    // sees the last name only.
    for (const char* name : {"ZQ710", "ZQ900", "ZQ5.2H"}) {
        startPeer(name);
        openPort();
        auto ctx = context(chip(name));
        EXPECT_TRUE(EraseCode(ctx));
        link.port().Close();
    }
    // The last peer was the ZQ5.2H.
    EXPECT_EQ(peer->commands(), std::vector<std::string>{"$isp_erase_chip,0000,0fff#OK"});
    EXPECT_EQ(observer.statusSeen().back(), " Erase Success!");

    startPeer("ZQ710", "erasestatus=8F");
    openPort();
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(EraseCode(ctx));
    EXPECT_EQ(peer->commands(), std::vector<std::string>{"$isp_erase_chip,0000,7fff#OK"});
    // The erase status is printed in upper case, unlike the program response.
    EXPECT_EQ(sink.boxesSeen().back(), "Erase fail [0x8F]");
}

TEST_F(FlashIspOps, UnansweredEraseFails) {
    startPeer("ZQ710", "mute=isp_erase_chip");
    openPort();
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(EraseCode(ctx));
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"Flash erase fail"});
}

TEST_F(FlashIspOps, VerifyComparesEveryLoadedRowAndCatchesABitFlip) {
    startPeer("ZQ710", "bitflip=0.01");
    openPort();
    fill(0, 0x0FFF, 7);
    auto ctx = context(chip("ZQ710"));
    ASSERT_TRUE(EraseCode(ctx));
    ASSERT_TRUE(ProgramImage(ctx, 144));
    EXPECT_FALSE(VerifyImage(ctx));
    ASSERT_FALSE(sink.boxesSeen().empty());
    const std::string box = sink.boxesSeen().back();
    EXPECT_EQ(box.rfind("Verify error! \n Address : 0x", 0), 0u) << box;
    // Which byte gets flipped is not known beforehand, so the address is parsed back out of the
    // message. Comparing the flash itself at that address shows that the stored byte is wrong, not
    // just the reply to the read.
    uint32_t bad = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "Verify error! \n Address : 0x%x", &bad), 1);
    EXPECT_NE(peer->isp().flashByte(bad), image->bytes[bad]);
    EXPECT_EQ(observer.coloursSeen(), (std::vector<uint32_t>{kBarBlue, kBarRed}));
}

TEST_F(FlashIspOps, VerifyReachesTheLastByteOfAnImageEndingOnARowStart) {
    startPeer("ZQ710");
    openPort();
    // 17 bytes: one full row of 16 and a single byte at 0x0010, which is both a row start and the
    // last address. A loop that stopped before the last address would miss it.
    fill(0, 0x0010, 9);
    auto ctx = context(chip("ZQ710"));
    ASSERT_TRUE(EraseCode(ctx));
    ASSERT_TRUE(ProgramImage(ctx, 144));
    peer->clearLog();
    ASSERT_TRUE(VerifyImage(ctx));
    EXPECT_EQ(peer->commands(), (std::vector<std::string>{"$isp_read_flash,0000,0010#OK",
                                                          "$isp_read_flash,0010,0010#OK"}));
    EXPECT_EQ(observer.statusSeen().back(), "Verify Address :[0x0010] ");
    EXPECT_EQ(observer.coloursSeen(), (std::vector<uint32_t>{kBarBlue, kBarBlack}));

    // The chip loses the last byte: verify must see it.
    peer->isp().handle(frameText(0x0010, {0x00}));
    peer->isp().handle("K");
    EXPECT_FALSE(VerifyImage(ctx));
    EXPECT_EQ(sink.boxesSeen().back(), "Verify error! \n Address : 0x0010");
}

TEST_F(FlashIspOps, UnansweredVerifyRead) {
    startPeer("ZQ710", "mute=isp_read_flash");
    openPort();
    fill(0, 0x0F, 1);
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(VerifyImage(ctx));
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{"Verify error!\n cannot receive data!"});
}

TEST_F(FlashIspOps, DeviceChecksumMessages) {
    startPeer("ZQ900");
    openPort();
    // Byte 0x2000 is word 0x1000, the address given as the last one. Nothing is programmed in this
    // test, so image and chip disagree.
    image->bytes[0x2000] = 0x00;
    image->lastAddress = 0x1000;
    auto ctx = context(chip("ZQ900"));
    // The chip still holds its earlier firmware.
    EXPECT_FALSE(CompareDeviceChecksum(ctx, false));
    EXPECT_EQ(sink.boxesSeen().back(), "CheckSum Fail!!");
    link.port().Close();

    startPeer("ZQ900", "checksum=bare");
    openPort();
    auto bare = context(chip("ZQ900"));
    EXPECT_FALSE(CompareDeviceChecksum(bare, false));
    EXPECT_EQ(sink.boxesSeen().back(), "cannot recevie checksum data![0x83]");
    link.port().Close();

    startPeer("ZQ900", "mute=ZQ900_CHECKSUM");
    openPort();
    auto muted = context(chip("ZQ900"));
    // Silence is reported as [read], whereas the unusable reply in the case before is reported
    // with a code.
    EXPECT_FALSE(CompareDeviceChecksum(muted, false));
    EXPECT_EQ(sink.boxesSeen().back(), "cannot recevie checksum data![read]");
}

TEST_F(FlashIspOps, InformationArea) {
    startPeer("ZQ710");
    openPort();
    auto ctx = context(chip("ZQ710"));
    const InfoByte in = ReadInfoByte(ctx, 0xFFFE);
    EXPECT_TRUE(in.replied);
    EXPECT_EQ(in.status, kStatusInfoRead);
    EXPECT_EQ(in.value, 0x5A);
    ASSERT_TRUE(EraseInfo(ctx));
    EXPECT_EQ(observer.statusSeen().back(), " Info Erase Success!");
    EXPECT_EQ(WriteInfoByte(ctx, 0xFFFE, 0x5A), InfoWrite::Written);
    // The refusal comes from the chip: the command for address 0x0000 does go out, as the list
    // below shows.
    EXPECT_EQ(WriteInfoByte(ctx, 0x0000, 0x5A), InfoWrite::Rejected);
    EXPECT_EQ(sink.boxesSeen().back(), "address addr[0x0] fail");
    // This list has to be compared before ReadFlashRow, which would add its own command. EraseInfo
    // accounts for four entries: it sets the status, selects the device and sets the status again
    // before the erase itself.
    EXPECT_EQ(peer->commands(),
              (std::vector<std::string>{"$isp_read_if,fffe#OK", "$set_status,0006#OK",
                                        "$SD,0095#OK", "$set_status,0002#OK",
                                        "$zq5x_infor_erase#OK", "$isp_write_if,2710,fffe,005a#OK",
                                        "$isp_write_if,2710,0000,005a#OK"}));
    EXPECT_EQ(peer->isp().infoByte(0xFFFE), 0x5A);
    const FlashRow row = ReadFlashRow(ctx, 0x0000, 16);
    EXPECT_TRUE(row.replied);
    EXPECT_EQ(row.bytes, peer->isp().flashBytes(0, 16));
    link.port().Close();

    startPeer("ZQ710", "writeif=FC");
    openPort();
    auto fc = context(chip("ZQ710"));
    EXPECT_EQ(WriteInfoByte(fc, 0xFFFE, 1), InfoWrite::Rejected);
    EXPECT_EQ(sink.boxesSeen().back(), "program time addr[0xfffe] fail");
    link.port().Close();

    // The ZQ5.2H has nothing to erase there: nothing is sent.
    startPeer("ZQ5.2H");
    openPort();
    auto h = context(chip("ZQ5.2H"));
    EXPECT_TRUE(EraseInfo(h));
    EXPECT_TRUE(peer->log().empty());
}

TEST_F(FlashIspOps, UnansweredInformationCommands) {
    startPeer("ZQ710", "mute=zq5x_infor_erase,mute=isp_write_if");
    openPort();
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(EraseInfo(ctx));
    // No answer is kept apart from a refusal: here the result is NoReply, while a chip that
    // answers with an error gives Rejected.
    EXPECT_EQ(WriteInfoByte(ctx, 0xFFFE, 1), InfoWrite::NoReply);
    EXPECT_EQ(sink.boxesSeen(),
              (std::vector<std::string>{"Info erase fail", "Information Write Error! "}));
}

TEST_F(FlashIspOps, RingCalResultArrivesLaterAndIsJudged) {
    startPeer("ZQ710");
    openPort();
    auto ctx = context(chip("ZQ710"));
    // The result is produced by a program running on the chip, so the order is fixed: load it,
    // erase, program, start, and only then wait for the result.
    ASSERT_TRUE(LoadHexResource(213, *image));
    ASSERT_TRUE(EraseCode(ctx));
    ASSERT_TRUE(ProgramImage(ctx, 144, true));
    ASSERT_TRUE(StartRingCal(ctx));
    const RingCalResult r = AwaitRingCalResult(ctx);
    EXPECT_TRUE(r.received);
    EXPECT_TRUE(r.pass());
    EXPECT_EQ(r.value, 0x49);
    // The second byte is the first one inverted: 0x49 and 0xB6 add up to 0xFF.
    EXPECT_EQ(r.complement, 0xB6);
    const auto cmds = peer->commands();
    EXPECT_EQ(cmds[cmds.size() - 2], "$set_status,0006#OK");
    EXPECT_EQ(cmds.back(), "$ringcal_ZQ50#OK");
    EXPECT_EQ(observer.statusSeen().back(), "RingCal /");
}

TEST_F(FlashIspOps, RingCalWithoutAProgramTimesOut) {
    startPeer("ZQ710");
    openPort();
    auto ctx = context(chip("ZQ710"));
    ASSERT_TRUE(StartRingCal(ctx));
    const RingCalResult r = AwaitRingCalResult(ctx);
    EXPECT_FALSE(r.received);
    EXPECT_EQ(sink.boxesSeen(),
              std::vector<std::string>{"Ring Cal. Fail \n Turn OFF/ON Vorlan7100 and Try again"});
    // The spinner turned through the wait: both faces, each once per change. How many turns fit
    // into the wait depends on how busy the machine is, so only the alternation is checked.
    const auto statuses = observer.statusSeen();
    // The size is asserted first because the next lines index the vector; four entries show each
    // face of the spinner at least twice.
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses[0], "RingCal /");
    EXPECT_EQ(statuses[1], "RingCal |");
    for (size_t i = 1; i < statuses.size(); ++i) {
        EXPECT_NE(statuses[i], statuses[i - 1]) << "at change " << i;
    }
}

TEST_F(FlashIspOps, ClosedPortIsNoReply) {
    // openPort is left out on purpose, so every operation below meets a closed link.
    startPeer("ZQ710");
    fill(0, 0x0F, 1);
    auto ctx = context(chip("ZQ710"));
    EXPECT_FALSE(ProgramImage(ctx, 144));
    EXPECT_FALSE(EraseInfo(ctx));
    EXPECT_EQ(WriteInfoByte(ctx, 0xFFFE, 1), InfoWrite::NoReply);
    // EraseInfo accounts for two of the four messages: its device select fails first, naming this
    // chip's code 0x95, and then the erase reports its own failure.
    EXPECT_EQ(sink.boxesSeen(),
              (std::vector<std::string>{"cannot receive data!", "set device error! 0x95",
                                        "Info erase fail", "Information Write Error! "}));
}

} // namespace
} // namespace orvix
