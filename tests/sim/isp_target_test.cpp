/*
 * Hands command units straight to an IspTarget and compares its replies and memory with what is
 * expected. Programming takes two steps: a binary frame is held without a reply, then a "K" unit
 * carries it out and brings the status. Each test makes its own targets, so flash, information
 * memory and faults carry over only between the lines of one test, where the order of the steps
 * matters.
 */
#include "sim/isp/IspTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix::sim {
namespace {

// Address and length are 16 bits, high byte first; higher address bits are dropped. The NUL is
// pushed on its own because appending a literal stops at its first NUL.
std::string frame(uint32_t address, const std::vector<uint8_t>& data) {
    std::string f = "+$pf";
    f.push_back(static_cast<char>(address >> 8));
    f.push_back(static_cast<char>(address & 0xFF));
    f.push_back(static_cast<char>(data.size() >> 8));
    f.push_back(static_cast<char>(data.size() & 0xFF));
    f.append(data.begin(), data.end());
    f.append("#O");
    f.push_back('\0');
    return f;
}

// The reply text to a unit, or "-" when it gets none.
std::string ask(IspTarget& t, std::string_view unit) {
    const auto r = t.handle(unit);
    return r ? r->text : "-";
}

std::string program(IspTarget& t, uint32_t address, const std::vector<uint8_t>& data) {
    EXPECT_EQ(ask(t, frame(address, data)), "-");
    return ask(t, "K");
}

TEST(IspTarget, FramingHelpers) {
    // 0x23 is '#', the first byte of the trailer, so the length must come from the count field and
    // not from a search: 8 + 144 + 3 = 155. Seven bytes don't complete the header and give 0.
    const std::string f = frame(0x0010, std::vector<uint8_t>(144, 0x23));
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    EXPECT_EQ(IspTarget::programFrameLength(bytes), 155u);
    EXPECT_EQ(IspTarget::programFrameLength(bytes.first(7)), 0u);
    EXPECT_EQ(IspTarget::programFrameLength(bytes.subspan(1)), 0u);
    EXPECT_TRUE(IspTarget::isIspUnit(f));
    EXPECT_TRUE(IspTarget::isIspUnit("K"));
    EXPECT_TRUE(IspTarget::isIspUnit("$isp_read_flash,0000,0010#OK"));
    EXPECT_TRUE(IspTarget::isIspUnit("$ringcal_ZQ50#OK"));
    EXPECT_FALSE(IspTarget::isIspUnit("$set_status,0002#OK"));
    EXPECT_FALSE(IspTarget::isIspUnit("$ZQ50,08c8,0080,00ff,00ff,00ff#OK"));
}

TEST(IspTarget, ByteChipEraseProgramReadBack) {
    IspTarget t("ZQ710");
    EXPECT_EQ(ask(t, "$isp_erase_chip,0000,7fff#OK"), "$8A#OK");
    EXPECT_EQ(program(t, 0x0000, {0x01, 0x02, 0x03}), "$83#OK");
    EXPECT_EQ(ask(t, "$isp_read_flash,0000,0004#OK"), "$88,010203FF#OK");
    // Programming only clears bits.
    EXPECT_EQ(program(t, 0x0000, {0xF0}), "$83#OK");
    EXPECT_EQ(t.flashByte(0), 0x00);
    EXPECT_EQ(t.framesProgrammed(), 2u);

    // A block that does not fit the flash, a "K" with no frame before it, a broken trailer.
    EXPECT_EQ(program(t, 0x7FF8, std::vector<uint8_t>(16, 0)), "$FD#OK");
    EXPECT_EQ(ask(t, "K"), "$80#OK");
    std::string broken = frame(0x0100, {1, 2});
    broken.back() = 'K';
    EXPECT_EQ(ask(t, broken), "-");
    EXPECT_EQ(ask(t, "K"), "$80#OK");
    EXPECT_EQ(ask(t, "$isp_read_flash,7ff8,0010#OK"), "$FD#OK");
    EXPECT_EQ(ask(t, "$isp_erase_chip,0000,8000#OK"), "$FD#OK");
    EXPECT_EQ(ask(t, "$isp_read_flash,0000#OK"), "$ERR#ER");
    // Malformed fields are not an ISP unit: the bridge answers them as any bad command.
    EXPECT_FALSE(IspTarget::isIspUnit("$isp_read_flash,zz,0010#OK"));
}

TEST(IspTarget, WordChipTakesWordAddressesAndReportsItsChecksum) {
    IspTarget t("ZQ900");
    EXPECT_EQ(ask(t, "$isp_erase_chip,1000,2fff#OK"), "$8A#OK");
    std::vector<uint8_t> words(32, 0xFF);
    words[0] = 0x12;
    words[1] = 0x34;
    EXPECT_EQ(program(t, 0x1000, words), "$83#OK");
    // Word 0x1000 sits at bytes 0x2000 and 0x2001, high byte first.
    EXPECT_EQ(t.flashByte(0x2000), 0x12);
    const std::string read = ask(t, "$isp_read_flash,1000,0010#OK");
    EXPECT_EQ(read.substr(0, 8), "$88,1234");
    EXPECT_EQ(read.size(), 4u + 64u + 3u);
    // Only the one programmed word moves the checksum, so erased 0xFFFF words must add nothing.
    EXPECT_EQ(ask(t, "$ZQ900_CHECKSUM,3000#OK"), "$EDCB#OK"); // 0xFFFF - 0x1234
    EXPECT_EQ(program(t, 0x2FF8, words), "$FD#OK");           // 16 words past the end

    IspTarget bytes("ZQ710");
    EXPECT_EQ(ask(bytes, "$ZQ900_CHECKSUM,3000#OK"), "$83#OK");
}

TEST(IspTarget, InformationMemory) {
    IspTarget t("ZQ710");
    // Power-on calibration bytes pass the complement check.
    EXPECT_EQ(ask(t, "$isp_read_if,fffe#OK"), "$89,5A#OK");
    EXPECT_EQ(ask(t, "$isp_read_if,ffff#OK"), "$89,A5#OK");
    EXPECT_EQ(ask(t, "$isp_read_if,0010#OK"), "$FD,FF#OK");
    EXPECT_EQ(ask(t, "$zq5x_infor_erase#OK"), "$8B#OK");
    EXPECT_EQ(t.infoByte(0xFFFE), 0xFF);
    EXPECT_EQ(ask(t, "$isp_write_if,2710,fffe,005a#OK"), "$8C,00#OK");
    EXPECT_EQ(t.infoByte(0xFFFE), 0x5A);
    // A different first field gives status FC; an address outside the information memory gives FD.
    EXPECT_EQ(ask(t, "$isp_write_if,1000,fffe,005a#OK"), "$8C,FC#OK");
    EXPECT_EQ(ask(t, "$isp_write_if,2710,0000,005a#OK"), "$8C,FD#OK");

    IspTarget h("ZQ5.2H");
    EXPECT_EQ(ask(h, "$isp_read_if,103e#OK"), "$89,5A#OK");
    EXPECT_EQ(ask(h, "$isp_read_if,103f#OK"), "$89,A5#OK");
    // A frame into the information memory of a chip whose flash ends below it.
    EXPECT_EQ(program(h, 0x1030, std::vector<uint8_t>(16, 0x00)), "$83#OK");
    EXPECT_EQ(h.infoByte(0x1030), 0x00);
}

TEST(IspTarget, RingCalAnswersLaterOnlyWithACalibrationProgramInFlash) {
    IspTarget t("ZQ710");
    EXPECT_EQ(ask(t, "$ringcal_ZQ50#OK"), "-");
    ask(t, "$isp_erase_chip,0000,7fff#OK");
    std::vector<uint8_t> program16(16, 0x00);
    const std::string marker = "ORVIX-RINGCAL-F1";
    // The marker's 16 characters fill the block exactly; a longer one would be copied past its
    // end.
    std::copy(marker.begin(), marker.end(), program16.begin());
    EXPECT_EQ(program(t, 0x0010, program16), "$83#OK");
    const auto reply = t.handle("$ringcal_ZQ50#OK");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "$ECB649#OK"); // complement, then value
    EXPECT_GT(reply->delay.count(), 0);
    // The value goes to the lower address although the reply gives it last; 0x49 + 0xB6 = 0xFF, as
    // the complement check wants.
    EXPECT_EQ(t.infoByte(0xFFFE), 0x49);
    EXPECT_EQ(t.infoByte(0xFFFF), 0xB6);

    IspTarget none("ZQ900");
    EXPECT_EQ(ask(none, "$ringcal_ZQ50#OK"), "-");
}

TEST(IspTarget, FaultKnobs) {
    IspFaults faults;
    std::string error;
    ASSERT_TRUE(
        parseIspFaults("lock,mute=isp_read_if,erasestatus=8F,checksum=bare", faults, &error));
    IspTarget t("ZQ710");
    t.setFaults(faults);
    // The lock turns programming and the information erase into $FE, while the chip erase shows
    // the status set by erasestatus.
    EXPECT_EQ(program(t, 0, {1}), "$FE#OK");
    EXPECT_EQ(ask(t, "$zq5x_infor_erase#OK"), "$FE#OK");
    EXPECT_EQ(ask(t, "$isp_read_if,fffe#OK"), "-");
    EXPECT_EQ(ask(t, "$isp_erase_chip,0000,7fff#OK"), "$8F#OK");

    IspFaults bad;
    ASSERT_TRUE(parseIspFaults("ringcon=bad,pfstatus=84,mute=K,writeif=fc", bad, &error));
    IspTarget b("ZQ710");
    b.setFaults(bad);
    EXPECT_EQ(b.infoByte(0xFFFE), 0xFF);
    EXPECT_EQ(b.infoByte(0xFFFF), 0xFF);
    // mute=K silences the reply to "K", so the pfstatus value isn't seen here.
    EXPECT_EQ(program(b, 0, {1}), "-");
    EXPECT_EQ(ask(b, "$isp_write_if,2710,fffe,005a#OK"), "$8C,FC#OK");
    // An empty set replaces the earlier faults instead of adding to them.
    b.setFaults({});
    EXPECT_EQ(program(b, 0, {1}), "$83#OK");

    // A flipped bit in every programmed byte.
    IspFaults flip;
    ASSERT_TRUE(parseIspFaults("bitflip=1", flip, &error));
    IspTarget f("ZQ710");
    f.setFaults(flip);
    // Programming can't set a bit, so a flipped bit shows only over erased 0xFF; on a byte already
    // 0x00 it would leave no trace.
    ask(f, "$isp_erase_chip,0000,7fff#OK");
    EXPECT_EQ(program(f, 0, {0x00, 0x00}), "$83#OK");
    EXPECT_NE(f.flashByte(0), 0x00);
    EXPECT_NE(f.flashByte(1), 0x00);

    // A refused string must leave the caller's faults as they were; `lock`, set beforehand, shows
    // it.
    for (const char* wrong : {"bitflip=2", "bitflip=x", "pfstatus=zz", "unknown", "ringcon=ok"}) {
        IspFaults keep;
        keep.lock = true;
        EXPECT_FALSE(parseIspFaults(wrong, keep, &error)) << wrong;
        EXPECT_TRUE(keep.lock);
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace orvix::sim
