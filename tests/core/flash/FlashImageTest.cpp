#include "core/flash/FlashImage.h"
#include "core/flash/FlashTestFiles.h"
#include "core/util/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/resource.h>

namespace orvix {
namespace {

using test::FlashTempDir;

const ChipModel& zq710() {
    return ChipModelTable[0];
}
const ChipModel& zq900() {
    return ChipModelTable[7];
}

constexpr const char* kFourBytes = ":0400100001020304E2\n:00000001FF\n";

class FlashImageTest : public ::testing::Test {
protected:
    FlashTempDir dir;
    std::unique_ptr<FlashImage> image = std::make_unique<FlashImage>();

    bool load(const std::string& text, HexReadNotes* notes = nullptr) {
        return LoadHexFile(dir.write("in.hex", text), *image, zq710(), notes);
    }
    size_t countNotFF() const {
        return static_cast<size_t>(std::count_if(image->bytes.begin(), image->bytes.end(),
                                                 [](uint8_t b) { return b != 0xFF; }));
    }
};

TEST_F(FlashImageTest, DataRecordLoadsBytesLastAddressAndChecksum) {
    HexReadNotes notes;
    ASSERT_TRUE(load(kFourBytes, &notes));
    EXPECT_EQ(image->bytes[0x10], 0x01);
    EXPECT_EQ(image->bytes[0x11], 0x02);
    EXPECT_EQ(image->bytes[0x12], 0x03);
    EXPECT_EQ(image->bytes[0x13], 0x04);
    EXPECT_EQ(countNotFF(), 4u);
    EXPECT_EQ(image->lastAddress, 0x13u);
    EXPECT_EQ(image->checksum, 0xCC0E);
    EXPECT_EQ(notes.badChecksums, 0u);
    EXPECT_TRUE(notes.sawEndRecord);
    EXPECT_EQ(hexChecksumWarning(notes), "");
}

TEST_F(FlashImageTest, WrongRecordChecksumLoadsTheSameBytesAndIsReported) {
    HexReadNotes notes;
    ASSERT_TRUE(load(":020000000000FE\n:0400100001020304E3\n:00000001FF\n", &notes));
    EXPECT_EQ(image->bytes[0x10], 0x01);
    EXPECT_EQ(image->bytes[0x13], 0x04);
    EXPECT_EQ(image->lastAddress, 0x13u);
    EXPECT_EQ(notes.badChecksums, 1u);
    EXPECT_EQ(notes.firstBadLine, 2u);
    EXPECT_EQ(hexChecksumWarning(notes), "HEX record checksum error: 1 record(s), first in line 2");
}

TEST_F(FlashImageTest, NonDataRecordsAreReadPastButCountForLastAddress) {
    // An extended linear address record does not move the data record after it.
    ASSERT_TRUE(load(":020000040001F9\n:0400100001020304E2\n:00000001FF\n"));
    EXPECT_EQ(image->bytes[0x10], 0x01);
    EXPECT_EQ(countNotFF(), 4u);
    EXPECT_EQ(image->lastAddress, 0x13u);

    ASSERT_TRUE(load(":020000040001F9\n:00000001FF\n"));
    EXPECT_EQ(countNotFF(), 0u);
    EXPECT_EQ(image->lastAddress, 1u);
}

TEST_F(FlashImageTest, RecordCrossing64KFillsTheLargeImage) {
    std::string rec = ":20FFF000";
    uint32_t sum = 0x20 + 0xFF + 0xF0;
    for (int k = 0; k < 0x20; ++k) {
        rec += "AA";
        sum += 0xAA;
    }
    rec += strFormat("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    ASSERT_TRUE(load(rec + ":00000001FF\n"));
    EXPECT_EQ(image->bytes[0xFFF0], 0xAA);
    EXPECT_EQ(image->bytes[0x1000F], 0xAA);
    EXPECT_EQ(image->bytes[0x10010], 0xFF);
    EXPECT_EQ(image->lastAddress, 0x1000Fu);

    // The 64 KiB upgrade buffer drops what lies beyond it and keeps lastAddress inside.
    std::vector<uint8_t> small(0x10000, 0x00);
    uint32_t last = 0;
    ReadHexText(rec, small, true, last);
    EXPECT_EQ(small[0xFFFF], 0xAA);
    EXPECT_EQ(last, 0xFFFFu);
}

TEST_F(FlashImageTest, LenientReading) {
    // Lower-case digits, text between records, a field cut short by a non-digit, no end record,
    // and a zero-length data record that must not wrap lastAddress.
    ASSERT_TRUE(load("garbage\r\n:0000000000\r\n:02200a00abbccc\r\nnoise :010030005xCE"
                     "\n:01003100x5CE"));
    EXPECT_EQ(image->bytes[0x200A], 0xAB);
    EXPECT_EQ(image->bytes[0x200B], 0xBC);
    EXPECT_EQ(image->bytes[0x30], 0x05); // "5x": digits up to the first other character
    EXPECT_EQ(image->bytes[0x31], 0x00); // "x5": no leading digit reads 0
    EXPECT_EQ(image->lastAddress, 0x200Bu);
}

TEST_F(FlashImageTest, UnopenableOrEmptyFileFailsAndKeepsTheBytes) {
    ASSERT_TRUE(load(kFourBytes));
    EXPECT_FALSE(LoadHexFile(dir.path() / "missing.hex", *image, zq710()));
    EXPECT_EQ(image->lastAddress, 0u);
    EXPECT_EQ(image->bytes[0x10], 0x01);

    image->lastAddress = 7;
    EXPECT_FALSE(load(""));
    EXPECT_EQ(image->lastAddress, 0u);
    EXPECT_EQ(image->bytes[0x10], 0x01);
}

TEST_F(FlashImageTest, ChecksumOfByteAndWordChips) {
    EXPECT_EQ(ComputeImageChecksum(*image, zq710()), 0xD000);
    EXPECT_EQ(ComputeImageChecksum(*image, zq900()), 0x0000);
    image->bytes[0x2000] = 0x12; // word 0x1000
    image->bytes[0x2001] = 0x34;
    EXPECT_EQ(ComputeImageChecksum(*image, zq900()), 0xFFFF - 0x1234);
    // Word 0x3000 lies beyond the ZQ900's code area.
    image->bytes[0x6000] = 0x00;
    EXPECT_EQ(ComputeImageChecksum(*image, zq900()), 0xFFFF - 0x1234);
}

TEST_F(FlashImageTest, WriteImageHexGivesSixteenByteRecordsAndEndRecord) {
    ASSERT_TRUE(load(kFourBytes));
    const auto out = dir.path() / "out.hex";
    ASSERT_TRUE(WriteImageHex(*image, out));
    EXPECT_EQ(FlashTempDir::read(out),
              ":1000100001020304FFFFFFFFFFFFFFFFFFFFFFFFE2\n:00000001FF\n");
    // An existing file is replaced; an unwritable path fails.
    image->clear();
    ASSERT_TRUE(WriteImageHex(*image, out));
    EXPECT_EQ(FlashTempDir::read(out), ":00000001FF\n");
    EXPECT_FALSE(WriteImageHex(*image, dir.path() / "no-such-dir" / "x.hex"));
}

// The file is replaced whole or not at all: a write that fails part-way (here the file size
// limit, as a full disk would) leaves the old file as it was and no temporary file behind, and a
// reader that holds the old file keeps reading the old text.
TEST_F(FlashImageTest, RewriteReplacesTheFileWholeOrNotAtAll) {
    const auto out = dir.write("fw.hex", kFourBytes);
    std::filesystem::create_hard_link(out, dir.path() / "held.hex");
    for (uint32_t a = 0; a < 0x400; ++a) {
        image->bytes[a] = static_cast<uint8_t>(a);
    }
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 256;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = WriteImageHex(*image, out);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(FlashTempDir::read(out), kFourBytes);
    const auto names = [this] {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            v.push_back(e.path().filename().string());
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"fw.hex", "held.hex"}));

    ASSERT_TRUE(WriteImageHex(*image, out));
    EXPECT_EQ(FlashTempDir::read(out), ImageHexText(*image));
    EXPECT_EQ(FlashTempDir::read(dir.path() / "held.hex"), kFourBytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"fw.hex", "held.hex"}));
}

TEST_F(FlashImageTest, WrittenImageReadsBackTheSame) {
    for (uint32_t a = 0; a < 0x10000; a += 7) {
        image->bytes[a] = static_cast<uint8_t>(a * 31);
    }
    const auto out = dir.path() / "round.hex";
    ASSERT_TRUE(WriteImageHex(*image, out));
    auto again = std::make_unique<FlashImage>();
    ASSERT_TRUE(LoadHexFile(out, *again, zq710()));
    EXPECT_TRUE(
        std::equal(image->bytes.begin(), image->bytes.begin() + 0x10000, again->bytes.begin()));
}

TEST_F(FlashImageTest, DmWordFile) {
    const auto path = dir.write("a.DM", "S1051000ABCD00\nS1050FFF111100\nS1071001222233330000\n"
                                        "S9030000FC\n");
    ASSERT_TRUE(LoadDmFile(path, *image, zq900()));
    EXPECT_EQ(image->bytes[0x2000], 0xAB);
    EXPECT_EQ(image->bytes[0x2001], 0xCD);
    EXPECT_EQ(image->lastAddress, 0x1000u);
    EXPECT_EQ(countNotFF(), 2u);
    EXPECT_EQ(image->checksum, 0xFFFF - 0xABCD);

    // The last record accepted sets lastAddress, not the largest address.
    ASSERT_TRUE(LoadDmFile(dir.write("b.DM", "S1051010000100S1051002000200"), *image, zq900()));
    EXPECT_EQ(image->lastAddress, 0x1002u);
    EXPECT_EQ(image->bytes[0x2021], 0x01);

    EXPECT_FALSE(LoadDmFile(dir.path() / "missing.DM", *image, zq900()));
    EXPECT_EQ(image->lastAddress, 0x1002u);
}

TEST(FlashResources, RingCalProgramsAreGapFreeFromZeroBelow0x200) {
    for (int id : {212, 213, 269}) {
        SCOPED_TRACE(id);
        auto image = std::make_unique<FlashImage>();
        image->bytes.fill(0x00);
        image->lastAddress = 0x7777;
        ASSERT_TRUE(LoadHexResource(id, *image));
        EXPECT_LT(image->lastAddress, 0x200u);
        EXPECT_GT(image->lastAddress, 0x20u);
        // Only the program's range changed: the buffer was not filled first.
        for (uint32_t a = image->lastAddress + 1; a < 0x400; ++a) {
            ASSERT_EQ(image->bytes[a], 0x00) << a;
        }
        // Gap-free: every address up to lastAddress is named by a record, so two buffers with
        // different fillings agree on all of them.
        std::vector<uint8_t> probe(0x200, 0x11);
        uint32_t last = 0;
        ASSERT_TRUE(LoadHexResource(id, probe, last));
        EXPECT_EQ(last, image->lastAddress);
        EXPECT_TRUE(std::equal(probe.begin(), probe.begin() + last + 1, image->bytes.begin()));
    }
    for (int id : {243, 246}) {
        auto image = std::make_unique<FlashImage>();
        EXPECT_TRUE(LoadHexResource(id, *image)) << id;
    }
    auto image = std::make_unique<FlashImage>();
    EXPECT_FALSE(LoadHexResource(9999, *image));
}

} // namespace
} // namespace orvix
