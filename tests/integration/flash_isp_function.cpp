// The ISP dialog's reads and writes, the bootloader tester and the bridge upgrade against the
// virtual bridge over a real pseudo-terminal.
#include "core/flash/BootloaderTester.h"
#include "core/flash/BridgeUpgrade.h"
#include "core/flash/FlashTestFiles.h"
#include "core/flash/IspFunctionFlow.h"
#include "core/util/Format.h"
#include "integration/flash_fixture.h"

#include <algorithm>
#include <fstream>

namespace orvix {
namespace {

using namespace std::chrono_literals;

// Collects rows and statuses under one mutex. The tests take the rows from the flow itself and use
// this view mainly for the statuses.
class RowsView : public IspFunctionView {
public:
    void rowAdded(const HexRecordRow& r) override {
        std::lock_guard lock(m);
        rows.push_back(r);
    }
    void rowsCleared() override {
        std::lock_guard lock(m);
        rows.clear();
    }
    void status(const std::string& t) override {
        std::lock_guard lock(m);
        statuses.push_back(t);
    }
    std::vector<std::string> statusSeen() {
        std::lock_guard lock(m);
        return statuses;
    }
    std::mutex m;
    std::vector<HexRecordRow> rows;
    std::vector<std::string> statuses;
};

// Keeps the entries in log order, so a test can compare the exact sequence of commands and not
// just their number.
std::vector<std::string> withPrefix(const std::vector<std::string>& log, std::string_view p) {
    std::vector<std::string> out;
    for (const auto& u : log) {
        if (u.rfind(p, 0) == 0) {
            out.push_back(u);
        }
    }
    return out;
}

class IspFunctionTest : public test::FlashLinkTest {
protected:
    // The name must be in the model table, because the result is dereferenced unchecked. chipIndex
    // is set before the flow exists, and the flow's lambda reads the member at each call, so it
    // follows a later change too.
    void begin(const std::string& chip, const std::string& faults = "") {
        chipIndex = *chipModelIndex(chip);
        startPeer(chip, faults);
        peer->isp().eraseFlash(); // the chip leaves the factory with a program in it
        flow = std::make_unique<IspFunctionFlow>(link, *port, sink, view, workers,
                                                 [this] { return chipIndex; });
    }
    // The flow goes first, as it works with the link and port that the base then shuts down.
    void TearDown() override {
        flow.reset();
        FlashLinkTest::TearDown();
    }
    // Does not wait when the start was refused. True means the operation was accepted and came to
    // an end within 30 s, not that it succeeded; tests check that through statuses and boxes.
    bool run(bool started) { return started && flow->waitIdle(30s); }

    int chipIndex = 0;
    RowsView view;
    WorkerTable workers;
    std::unique_ptr<IspFunctionFlow> flow;
};

TEST_F(IspFunctionTest, ReadRangesAsTheListShowsThem) {
    struct Case {
        const char* chip;
        IspRange range;
        std::vector<std::string> reads;
    };
    // Three kinds of range: an empty setting, which gives the default of two rows; an end below
    // the start, which still reads one row; and a word chip, whose 16-byte row spans 8 addresses,
    // so that four rows cover 1000 to 101F.
    const Case cases[] = {
        {"ZQ710",
         parseIspSetting(""),
         {"$isp_read_flash,0000,0010#OK", "$isp_read_flash,0010,0010#OK"}},
        {"ZQ710", {0x0100, 0x0080}, {"$isp_read_flash,0100,0010#OK"}},
        {"ZQ900",
         {0x1000, 0x1010},
         {"$isp_read_flash,1000,0008#OK", "$isp_read_flash,1008,0008#OK",
          "$isp_read_flash,1010,0008#OK", "$isp_read_flash,1018,0008#OK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        begin(c.chip);
        const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56};
        // The simulated flash is addressed in bytes, so the word chip's start is doubled: 0x1000
        // becomes byte 0x2000. The third character of the name tells ZQ900 from ZQ710.
        peer->isp().programFlash(c.range.start * (c.chip[2] == '9' ? 2 : 1), bytes);
        ASSERT_TRUE(run(flow->startRead(c.range)));
        EXPECT_EQ(withPrefix(peer->log(), "$isp_read_flash"), c.reads);
        const auto rows = flow->rows();
        ASSERT_EQ(rows.size(), c.reads.size());
        EXPECT_EQ(rows[0].length, "10");
        EXPECT_EQ(rows[0].addr, strFormat("%04X", c.range.start));
        EXPECT_EQ(rows[0].type, "00");
        EXPECT_EQ(rows[0].data.substr(0, 8), "123456FF");
        // 0x100 - (0x10 + address bytes + data) over the 16 bytes.
        uint32_t sum =
            0x10 + (c.range.start >> 8) + (c.range.start & 0xFF) + 0x12 + 0x34 + 0x56 + 13 * 0xFF;
        // For start 0 the sum is 0xD9F, its low byte 9F, and the checksum 100 - 9F = 61. The 13
        // bytes of FF are the erased rest of the row. The outer mask turns 0x100 into 00 when the
        // low byte is 0.
        EXPECT_EQ(rows[0].checsum, strFormat("%02X", (0x100 - (sum & 0xFF)) & 0xFF));
        EXPECT_EQ(view.statusSeen().back(), kStatusReadDone);
        // begin() runs again in the next round and replaces port and peer, so the flow that uses
        // them is taken down here, in the same order as in TearDown().
        flow.reset();
        link.port().Close();
        peer->stop();
    }
    // An end below the start becomes start plus one row: 0x0100 + 0x10.
    EXPECT_EQ(effectiveReadRange({0x0100, 0x0080}).end, 0x0110u);
}

TEST_F(IspFunctionTest, ConReadJudgesTheComplementPairs) {
    begin("ZQ710");
    // The first pair adds up to FF (5A + A5) and passes; the second holds 11 twice, which is no
    // complement, and fails.
    peer->isp().setInfoByte(0xFF02, 0x5A);
    peer->isp().setInfoByte(0xFF03, 0xA5);
    peer->isp().setInfoByte(0xFF04, 0x11);
    peer->isp().setInfoByte(0xFF05, 0x11);
    ASSERT_TRUE(run(flow->startConRead()));
    const auto rows = flow->rows();
    // Two rows of eight bytes, at FF00 and FFF8, followed by three rows that judge one pair each.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].addr, "FF00");
    EXPECT_EQ(rows[0].type, "IN");
    EXPECT_EQ(rows[0].data.substr(0, 12), "FF FF 5A A5 ");
    EXPECT_EQ(rows[1].addr, "FFF8");
    // For a PRINT row the verdict sits in the field that holds the checksum of a data row.
    EXPECT_EQ(rows[2],
              (HexRecordRow{"02", "FF02", "PRINT", "LDOCON : 5A  /  LDOCONIN : A5 ", "PASS"}));
    EXPECT_EQ(rows[3].checsum, "FAIL");
    EXPECT_EQ(rows[4].checsum, "PASS"); // 0xFFFE/0xFFFF hold 5A/A5 from the factory
}

TEST_F(IspFunctionTest, ConReadOnAWordChipGivesThreeFailRows) {
    begin("ZQ900");
    ASSERT_TRUE(run(flow->startConRead()));
    const auto rows = flow->rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) {
        EXPECT_EQ(r.type, "PRINT");
        EXPECT_EQ(r.checsum, "FAIL");
    }
    // The three rows are made without asking the chip: no information read is sent.
    EXPECT_TRUE(withPrefix(peer->log(), "$isp_read_if").empty());
}

TEST_F(IspFunctionTest, AllReadListsTheInformationArea) {
    begin("ZQ5.2H");
    ASSERT_TRUE(run(flow->startAllRead()));
    const auto rows = flow->rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].addr, "1030");
    EXPECT_EQ(rows[3].type, "INR");
    // The first 20 hex digits are ten bytes, so the comparison starts at address 0x103A.
    EXPECT_EQ(rows[3].data.substr(20), "619E52AD5AA5");
}

TEST_F(IspFunctionTest, FlashRowWriteSendsOneFrameThenReadsTheRangeAgain) {
    begin("ZQ710");
    // Spaced and unspaced pairs are mixed on purpose; both spellings must give the same 16 bytes.
    const std::string data = "00 11 22 33 44 55 66 77 8899AABBCCDDEEFF";
    const auto w = writeRequestFor("00", "10", "0120", data, {});
    EXPECT_FALSE(w.truncated);
    ASSERT_TRUE(run(flow->startWrite(w, {0x0100, 0x0140})));
    const auto frames = peer->frames();
    ASSERT_EQ(frames.size(), 1u);
    std::vector<uint8_t> expect;
    for (int k = 0; k < 16; ++k) {
        expect.push_back(static_cast<uint8_t>(k * 0x11));
    }
    // Compares the complete frame as the bridge received it, so a wrong address or frame layout
    // shows as well as wrong data.
    EXPECT_EQ(frames[0], frameText(0x0120, expect));
    EXPECT_EQ(peer->isp().flashBytes(0x0120, 16), expect);
    // The re-read shows the written row.
    const auto rows = flow->rows();
    // From 0x0100 to 0x0140 there are four rows of 16 bytes, and 0x0120 is the third.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].data, "00112233445566778899AABBCCDDEEFF");
}

// A row write counts only once the row reads back as written: a cell that keeps bits it had
// (earlier firmware, never erased) or a byte that lands wrong is a failure, and the range is not
// re-read as if all went well.
TEST_F(IspFunctionTest, FlashRowWriteIsJudgedByItsReadBack) {
    struct Case {
        const char* faults;
        bool erased;
        bool good;
    };
    const Case cases[] = {
        {"", true, true},
        {"bitflip=1", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + (c.erased ? " erased" : " not erased"));
        begin("ZQ710", c.faults);
        if (!c.erased) {
            // Programming flash can clear bits but not set them, so F1 written over 0F can give no
            // more than F1 & 0F = 01. The read-back therefore differs at the very first address,
            // 0x0120.
            peer->isp().rewriteFlash(0x0120, std::vector<uint8_t>(16, 0x0F));
        }
        // The sink and the view live through all rounds of the loop. These counts mark where this
        // round's messages begin, so an earlier success or failure is not taken for the present
        // one.
        const size_t boxes = sink.boxesSeen().size();
        const size_t statuses = view.statusSeen().size();
        const auto w = writeRequestFor("00", "10", "0120", "F1F2F3F4", {});
        ASSERT_TRUE(run(flow->startWrite(w, {0x0100, 0x0140})));
        // The read-back, then (only after a good one) the re-read of the range.
        EXPECT_EQ(withPrefix(peer->log(), "$isp_read_flash,0120,0010").size(), c.good ? 2u : 1u);
        const auto st = view.statusSeen();
        const auto has = [&](const char* t) {
            return std::find(st.begin() + static_cast<std::ptrdiff_t>(statuses), st.end(), t) !=
                   st.end();
        };
        EXPECT_EQ(has(kStatusInfoWriteSuccess), c.good);
        EXPECT_EQ(has(kStatusInfoWriteFail), !c.good);
        const auto seen = sink.boxesSeen();
        EXPECT_EQ(
            std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(boxes), seen.end()),
            c.good ? std::vector<std::string>{}
                   : std::vector<std::string>{"Verify error! \n Address : 0x0120"});
        // The port has to be closed after a failed write just as after a good one.
        EXPECT_FALSE(link.port().isOpen());
        flow.reset();
        peer->stop();
    }
}

// Data that is not hexadecimal byte pairs is refused with its reason and nothing is sent (it was
// once written as zeros).
TEST_F(IspFunctionTest, DataTextsThatAreNotBytePairsAreRefused) {
    begin("ZQ710");
    // The two groups of the information area as the list holds them after a read; an information
    // write takes the group that is not being edited from here.
    const std::vector<HexRecordRow> rows = {{"08", "FF00", "IN", "01 02 03 04 05 06 07 08 ", ""},
                                            {"08", "FFF8", "IN", "11 12 13 14 15 16 5A A5 ", ""}};
    struct Case {
        const char* type;
        const char* address;
        const char* data;
        std::string refusal; // empty: written
    };
    // A refusal depends on the form of the text, not on its length: three bytes are accepted for a
    // slot of 16 or of 8, while a stray character, an odd digit or blanks alone are not.
    const Case cases[] = {
        {"00", "0120", "zz", strFormat(kMsgDataNotHex, "zz")},
        {"00", "0120", "0x12", strFormat(kMsgDataNotHex, "0x12")},
        {"00", "0120", "12 3", strFormat(kMsgDataOddLength, "12 3")},
        {"00", "0120", "  ", kMsgDataEmpty},
        {"00", "0120", "12 34 ab", ""},
        {"IN", "FF00", "01 02 03 G4", strFormat(kMsgDataNotHex, "01 02 03 G4")},
        {"IN", "FFF8", "11 12 13", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const auto w = writeRequestFor(c.type, "10", c.address, c.data, rows);
        EXPECT_EQ(w.refusal, c.refusal);
        // Accepted texts are checked as far as the request and not written, which is why the log
        // can still be expected empty after the loop.
        if (c.refusal.empty()) {
            continue;
        }
        const size_t boxes = sink.boxesSeen().size();
        EXPECT_FALSE(flow->startWrite(w, {0x0100, 0x0140}));
        // The worker bodies the command line runs refuse it too.
        EXPECT_FALSE(std::string(c.type) == "00" ? flow->runFlashWrite({}, w, {})
                                                 : flow->runInfoWrite({}, w));
        const auto seen = sink.boxesSeen();
        // The reason appears twice because both ways in were tried: once from startWrite() and
        // once from the worker body.
        EXPECT_EQ(
            std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(boxes), seen.end()),
            (std::vector<std::string>{c.refusal, c.refusal}));
    }
    EXPECT_TRUE(peer->log().empty());
    // The sub-write's second group may be left empty (that group is then erased), not garbled.
    EXPECT_EQ(subWriteRequestFor(rows, 0, "01", "").refusal, "");
    EXPECT_EQ(subWriteRequestFor(rows, 0, "01", "LDOCON : 5A").refusal,
              strFormat(kMsgDataNotHex, "LDOCON : 5A"));
}

TEST_F(IspFunctionTest, DataTextsAreReadLikeTheSlotReaderSays) {
    bool cut = false;
    // Three bytes are given, so the fourth shows the fill value FF for the rest of the slot.
    const auto a = parseDataSlot("0102 03", &cut);
    EXPECT_EQ(a[2], 0x03);
    EXPECT_EQ(a[3], 0xFF);
    EXPECT_FALSE(cut);
    // 34 digits are 17 pairs, one more than the slot's 16. The last slot byte is still filled and
    // the cut is reported.
    const auto b = parseDataSlot(std::string(34, 'A'), &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(b[15], 0xAA);
    // The slot reader itself turns garbled text into zeros. Refusing such text is the job of the
    // request builder, before the slot reaches a write.
    EXPECT_EQ(parseDataSlot("zz")[0], 0x00);
}

TEST_F(IspFunctionTest, InformationWriteErasesAndRewritesBothGroups) {
    begin("ZQ710");
    std::vector<HexRecordRow> rows = {{"08", "FF00", "IN", "01 02 03 04 05 06 07 08 ", ""},
                                      {"08", "FFF8", "IN", "11 12 13 14 15 16 5A A5 ", ""}};
    const auto w = writeRequestFor("IN", "08", "FF00", rows[0].data, rows);
    ASSERT_TRUE(run(flow->startWrite(w, {})));
    EXPECT_EQ(withPrefix(peer->log(), "$zq5x_infor_erase").size(), 1u);
    // Both groups and the four calibration bytes between them, read before the erase.
    EXPECT_EQ(withPrefix(peer->log(), "$isp_write_if").size(), 20u);
    EXPECT_EQ(peer->isp().infoByte(0xFF03), 0x04);
    EXPECT_EQ(peer->isp().infoByte(0xFFFF), 0xA5);
    // Lies outside both groups and the calibration bytes, so it shows what the erase leaves
    // behind: FF.
    EXPECT_EQ(peer->isp().infoByte(0xFF40), 0xFF);
    // The calibration at FFF2 to FFF5 must come through unchanged. The erase clears the area they
    // are in, so without being saved and written again they would read FF.
    EXPECT_EQ(peer->isp().infoByte(0xFFF2), 0x12);
    EXPECT_EQ(peer->isp().infoByte(0xFFF3), 0x34);
    EXPECT_EQ(peer->isp().infoByte(0xFFF4), 0x56);
    EXPECT_EQ(peer->isp().infoByte(0xFFF5), 0x78);
    EXPECT_EQ(view.statusSeen().back(), kStatusReadDone);
    EXPECT_EQ(flow->rows().size(), 5u); // CON Read afterwards
}

// Reading the calibration bytes comes before the erase, and every byte written is read back:
// a write the chip answered but did not carry out is a failure, and calibration that cannot be
// read keeps the area from being erased at all.
TEST_F(IspFunctionTest, InformationWriteIsJudgedByItsReadBack) {
    struct Case {
        const char* faults;
        bool erased;
        std::string box;
    };
    // One fault strikes after the erase and one before it. In the second the box names FFF2, the
    // first calibration address, and no erase may have been sent.
    const Case cases[] = {
        {"writeif=01", true, "Verify error! \n Address : 0xFF00"},
        {"mute=isp_read_if", false, strFormat(kMsgCalibrationRead, 0xFFF2)},
    };
    const std::vector<HexRecordRow> rows = {{"08", "FF00", "IN", "01 02 03 04 05 06 07 08 ", ""},
                                            {"08", "FFF8", "IN", "11 12 13 14 15 16 5A A5 ", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        begin("ZQ710", c.faults);
        const size_t statuses = view.statusSeen().size();
        const size_t boxes = sink.boxesSeen().size();
        ASSERT_TRUE(
            run(flow->startWrite(writeRequestFor("IN", "08", "FF00", rows[0].data, rows), {})));
        EXPECT_EQ(withPrefix(peer->log(), "$zq5x_infor_erase").size(), c.erased ? 1u : 0u);
        const auto st = view.statusSeen();
        EXPECT_EQ(std::find(st.begin() + static_cast<std::ptrdiff_t>(statuses), st.end(),
                            kStatusInfoWriteSuccess),
                  st.end());
        EXPECT_EQ(st.back(), kStatusInfoWriteFail);
        const auto seen = sink.boxesSeen();
        // Guards the index below, which takes the first box this round added.
        ASSERT_GT(seen.size(), boxes);
        EXPECT_EQ(seen[boxes], c.box);
        EXPECT_FALSE(link.port().isOpen());
        if (!c.erased) {
            // Both bytes still have their old contents. FF02 would read 03 had the group been
            // written, and FF had the area been erased.
            EXPECT_EQ(peer->isp().infoByte(0xFFF2), 0x12);
            EXPECT_EQ(peer->isp().infoByte(0xFF02), 0x3C);
        }
        flow.reset();
        peer->stop();
    }
}

// The ring-oscillator chip's area lies outside the window the two groups are written to, and
// the word chips have none: nothing is sent, and the write is never reported as a success.
TEST_F(IspFunctionTest, InformationWriteOutsideTheWindowLeavesTheAreaAlone) {
    const struct {
        const char* chip;
        std::string box;
    } cases[] = {{"ZQ5.2H", strFormat(kMsgInfoAreaOutside, 0x1000, 0x103F)},
                 {"ZQ900", kMsgNoInfoArea}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        begin(c.chip);
        // Taken before the write and compared afterwards, so the check does not depend on what the
        // simulated chip starts with.
        const uint8_t before = peer->isp().infoByte(0x103A);
        const size_t statuses = view.statusSeen().size();
        const auto w = writeRequestFor("IN", "08", "1000", "00", {});
        // The start is accepted and the operation runs to its end; that the write is not possible
        // is reported by its status and box, not by a refused start.
        ASSERT_TRUE(run(flow->startWrite(w, {})));
        EXPECT_TRUE(peer->log().empty());
        EXPECT_EQ(peer->isp().infoByte(0x103A), before);
        const auto st = view.statusSeen();
        EXPECT_EQ(std::find(st.begin() + static_cast<std::ptrdiff_t>(statuses), st.end(),
                            kStatusInfoWriteSuccess),
                  st.end());
        EXPECT_EQ(st.back(), kStatusInfoWriteFail);
        EXPECT_EQ(sink.boxesSeen().back(), c.box);
        flow.reset();
        peer->stop();
    }
}

TEST_F(IspFunctionTest, LockedInformationAreaEndsTheWriteAndClosesThePort) {
    begin("ZQ710", "lock");
    const auto w = writeRequestFor("IN", "08", "FF00", "00", {});
    ASSERT_TRUE(run(flow->startWrite(w, {})));
    // Compares the complete list: the lock is reported once, with no general failure box after it.
    EXPECT_EQ(sink.boxesSeen(), std::vector<std::string>{kMsgInfoLocked});
    EXPECT_TRUE(withPrefix(peer->log(), "$isp_write_if").empty());
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(IspFunctionTest, StopEndsAReadAtTheNextRow) {
    begin("ZQ710", "delay=2");
    // The range holds 0x8000 / 0x10 = 0x800 rows, enough for the read to be still under way when
    // Stop comes.
    ASSERT_TRUE(flow->startRead({0x0000, 0x8000}));
    // Stop as soon as the first row has arrived.
    for (int i = 0; i < 3000 && flow->rows().empty(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    flow->stop();
    ASSERT_TRUE(flow->waitIdle(10s));
    // Fewer rows than the full range prove that Stop cut the read short; how many arrived depends
    // on timing and is left open.
    EXPECT_LT(flow->rows().size(), 0x800u);
    EXPECT_FALSE(link.port().isOpen());
}

// ---- bootloader tester ----

class BootView : public BootloaderView {
public:
    void status(const std::string& t) override {
        std::lock_guard lock(m);
        statuses.push_back(t);
    }
    std::mutex m;
    std::vector<std::string> statuses;
};

// Here begin() builds the tester but does not start it. A test can thus look at queued requests
// before a worker takes them, and calls start() itself when it wants them carried out.
class BootTest : public test::FlashLinkTest {
protected:
    void begin(const std::string& faults = "") {
        startPeer("ZQ710", faults);
        tester = std::make_unique<BootloaderTester>(link, *port, sink, view, workers,
                                                    [this] { return mode; });
    }
    void TearDown() override {
        tester.reset();
        FlashLinkTest::TearDown();
    }
    // The temporary stream is closed at the end of its statement, so the file is complete before
    // the path is returned. The name is fixed: a second call in the same test overwrites the first
    // file.
    std::string hexFile(const std::string& text) {
        const auto path = dir.path() / "boot.hex";
        std::ofstream(path) << text;
        return path.string();
    }

    ProtocolMode mode = ProtocolMode::Bit10;
    BootView view;
    WorkerTable workers;
    std::unique_ptr<BootloaderTester> tester;
    test::FlashTempDir dir;
};

TEST_F(BootTest, RequestsAreQueuedAsTheTableSays) {
    begin();
    // No worker is running, so the command stays pending and its text can be read. The two-digit
    // texts go out as four lower-case digits: C8 becomes 00c8.
    ASSERT_TRUE(tester->requestRead("C8", "D3"));
    EXPECT_EQ(tester->pendingReadCommand(), "$ZQ50,00c8,00d3,00ff,00ff,00ff#OK");
    ASSERT_TRUE(tester->requestWrite("C8", "C1", "81"));
    // The 25 characters reach up to and including the comma after the value; what follows is not
    // pinned down here.
    EXPECT_EQ(tester->pendingWriteCommand().substr(0, 25), "$ZQ10wbit,00c8,00c1,0081,");
    EXPECT_FALSE(tester->requestWrite("C8", "C1", "81")); // one write at a time
    EXPECT_FALSE(tester->requestRead("C", "D3"));         // too short
    // A second tester over the same link and port, never started. With 7-bit mode it refuses
    // writes, and its read command carries neither the slave nor the register that was asked for.
    BootloaderTester seven(link, *port, sink, view, workers, [] { return ProtocolMode::Bit7; });
    EXPECT_FALSE(seven.requestWrite("C8", "C1", "81"));
    EXPECT_TRUE(seven.requestRead("C8", "D3"));
    EXPECT_EQ(seven.pendingReadCommand(), "$ZQ7bit,0001#OK");
}

TEST_F(BootTest, WorkerCarriesRequestsAndShowsTheValue) {
    begin();
    ASSERT_TRUE(tester->start());
    // The first request is served once the worker has switched the target on.
    ASSERT_TRUE(tester->requestWrite("C8", "C5", "81"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    // Placed after the first request has been served, when the target is known to be switched on.
    peer->bridge().target().poke(0xD3, 0x5A);
    ASSERT_TRUE(tester->requestRead("C8", "D3"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    EXPECT_EQ(tester->value(), "5a");
    EXPECT_EQ(tester->resultText(), kResultReadOk);
    ASSERT_TRUE(tester->requestWrite("C8", "C1", "81"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    // The 5A poked above is gone: entering the bootloader sets the error state register.
    EXPECT_EQ(peer->bridge().target().peek(0xD3), 0x01); // in the bootloader now
    tester->stop();
    ASSERT_TRUE(tester->waitStopped(10s));
    EXPECT_FALSE(link.port().isOpen());
}

TEST_F(BootTest, SendDataWritesEveryByteOfTheLine) {
    begin();
    ASSERT_TRUE(tester->start());
    ASSERT_TRUE(tester->requestSendData("C8", "C3", kBootSampleLine));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    // The line has 0x10 data bytes plus length, two address bytes, type and checksum: 16 + 5 = 21
    // writes.
    EXPECT_EQ(withPrefix(peer->log(), "$ZQ10wbit,00c8,00c3").size(), 21u);
    EXPECT_EQ(tester->resultText().substr(0, 9), " 10 10 00");
    // More than 40 bytes are refused with a message, nothing queued.
    EXPECT_FALSE(tester->requestSendData("C8", "C3", ":" + std::string(82, '0')));
    EXPECT_EQ(sink.boxesSeen().back(), kMsgSendDataTooLong);
}

TEST_F(BootTest, FeederProgramsEachLineAfterTheErrorStateReadsE0) {
    begin();
    ASSERT_TRUE(tester->start());
    // The order is fixed: enter the bootloader, erase, then feed. Waiting in between is needed
    // because a second write is refused while one is pending.
    ASSERT_TRUE(tester->requestWrite("C8", "C1", "81"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    ASSERT_TRUE(tester->requestWrite("C8", "C2", "81")); // flash erase
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    // One line ends in CR LF and the others in LF alone, and the feeder must take both. The second
    // record's checksum is D2, since its bytes add up to 2E.
    const std::string text =
        std::string(kBootSampleLine) + "\r\n:0410100001020304D2\n:00000001FF\n";
    ASSERT_TRUE(tester->startFeed(hexFile(text), "C8"));
    ASSERT_TRUE(tester->waitFeedDone(30s));
    const FeedOutcome out = tester->feedOutcome();
    EXPECT_EQ(out.result, FeedResult::Done);
    // The end record counts as a line too, and each line is completed by one write to C4, so both
    // numbers are 3.
    EXPECT_EQ(out.lines, 3u);
    EXPECT_EQ(peer->isp().flashBytes(0x1000, 2), (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_EQ(peer->isp().flashBytes(0x1010, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(withPrefix(peer->log(), "$ZQ10wbit,00c8,00c4").size(), 3u);
}

TEST_F(BootTest, AnErrorStateHoldsTheFeederUntilStop) {
    begin("bootstatus=E1");
    ASSERT_TRUE(tester->start());
    ASSERT_TRUE(
        tester->startFeed(hexFile(std::string(kBootSampleLine) + "\n" + kBootSampleLine), "C8"));
    // Held: the error state has been read and the second line is not sent.
    for (int i = 0; i < 10000 && tester->value() != "e1"; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(tester->value(), "e1");
    EXPECT_TRUE(tester->feeding());
    EXPECT_EQ(withPrefix(peer->log(), "$ZQ10wbit,00c8,00c4").size(), 1u);
    tester->stop();
    ASSERT_TRUE(tester->waitStopped(10s));
    EXPECT_EQ(tester->feedOutcome().result, FeedResult::ErrorState);
    // The outcome holds the state as a number, while value() gives it as lower-case text. It is
    // read after waitStopped(), when the worker no longer changes it.
    EXPECT_EQ(tester->feedOutcome().errorState, 0xE1);
}

TEST_F(BootTest, ABadLineStopsTheFeedWithItsNumber) {
    begin();
    ASSERT_TRUE(tester->start());
    ASSERT_TRUE(tester->requestWrite("C8", "C1", "81"));
    ASSERT_TRUE(tester->waitIdleRequests(10s));
    // The bad line stands between two valid ones, so its number shows that lines are counted from
    // 1 and that the valid end record does not make up for it.
    ASSERT_TRUE(
        tester->startFeed(hexFile(std::string(kBootSampleLine) + "\n:10ZZ\n:00000001FF\n"), "C8"));
    ASSERT_TRUE(tester->waitFeedDone(30s));
    EXPECT_EQ(tester->feedOutcome().result, FeedResult::BadLine);
    EXPECT_EQ(tester->feedOutcome().badLine, 2u);
    EXPECT_EQ(sink.boxesSeen().back(), strFormat(kMsgFeedBadLine, 2u));
}

// ---- bridge upgrade ----

class UpgradeView : public BridgeUpgradeView {
public:
    void status(const std::string& t) override {
        std::lock_guard lock(m);
        statuses.push_back(t);
    }
    std::mutex m;
    // The tests read this without the mutex, so they must do so only after waitIdle() has
    // returned.
    std::vector<std::string> statuses;
};

class UpgradeTest : public test::FlashLinkTest {
protected:
    void begin(const std::string& faults = "") {
        startPeer("ZQ710", faults);
        // No end-connection callback is set, so these tests also show that the upgrade runs
        // without one.
        upgrade = std::make_unique<BridgeUpgrade>(link, *port, sink, view, workers);
    }
    void TearDown() override {
        upgrade.reset();
        FlashLinkTest::TearDown();
    }
    UpgradeView view;
    WorkerTable workers;
    std::unique_ptr<BridgeUpgrade> upgrade;
    test::FlashTempDir dir;
};

TEST(UpgradeFrames, EmptyPagesGoAsOneFrameAndNothingFromF000) {
    std::vector<uint8_t> image(kUpgradeImageSize, 0xFF);
    image[0x0005] = 0x01;
    image[0xF000] = 0x02; // the bridge's own loader: never sent
    const auto frames = PlanUpgradeFrames(image);
    // Below F000 there are 0xF0 pages of 0x100 bytes. The first holds data and goes as 16 lines;
    // the other 0xEF are empty and take one frame each: 16 + 239 = 255.
    ASSERT_EQ(frames.size(), 16u + 0xEFu);
    EXPECT_EQ(frames[0].bytes.size(), 20u);
    EXPECT_EQ(frames[15].bytes.size(), 20u); // an all-0xFF line of a non-empty page
    // The short frame for an empty page has the page address after the letter, high byte first:
    // 0x0100 gives 01 00.
    EXPECT_EQ(frames[16].bytes, (std::vector<uint8_t>{'R', 0x01, 0x00}));
    EXPECT_EQ(frames.back().address, 0xEF00u);
    // The percentage is taken of the 0xF000 bytes that are sent, and 0x7800 is half of that.
    EXPECT_EQ(upgradeStatusText(0x7800), "Upgrade - Address[0x7800]  --> [  50 % ]");
    EXPECT_EQ(upgradePopupText(0x7800), "Please Wait!! [  50 % ]");
}

TEST_F(UpgradeTest, EmbeddedFirmwareArrivesComplete) {
    begin();
    ASSERT_TRUE(upgrade->start(UpgradeSource::Internal, {}));
    ASSERT_TRUE(upgrade->waitIdle(120s));
    std::vector<uint8_t> image;
    // Loads the same firmware a second time as the reference for what the bridge received.
    ASSERT_TRUE(LoadUpgradeImage(UpgradeSource::Internal, {}, image, nullptr));
    const auto got = peer->bridge().upgradeResult();
    ASSERT_TRUE(got.finished);
    EXPECT_EQ(got.checksum, UpgradeImageChecksum(image));
    // This form of std::equal reads as many bytes from image as got.image holds, so image must not
    // be the shorter of the two.
    EXPECT_TRUE(std::equal(got.image.begin(), got.image.end(), image.begin()));
    EXPECT_EQ(view.statuses.back(), kStatusUpgradeSuccess);
    EXPECT_FALSE(peer->bridge().events().empty());
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_TRUE(sink.boxesSeen().empty());
}

TEST_F(UpgradeTest, RefusedLinesFailWithTheirMessageAndTheButtonWorksAgain) {
    struct Case {
        const char* fault;
        std::string message;
    };
    // FE and FD have messages of their own; 83 stands for the remaining codes, whose message
    // includes the code itself.
    const Case cases[] = {{"upgradestatus=83", strFormat(kMsgProgramOther, 0x83u)},
                          {"upgradestatus=FE", kMsgProgramLocked},
                          {"upgradestatus=FD", kMsgProgramAddress}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        begin(c.fault);
        ASSERT_TRUE(upgrade->start(UpgradeSource::Internal, {}));
        ASSERT_TRUE(upgrade->waitIdle(30s));
        const auto boxes = sink.boxesSeen();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[boxes.size() - 2], c.message);
        EXPECT_EQ(boxes.back(), kMsgUpgradeLeftInUpgradeMode);
        EXPECT_EQ(view.statuses.back(), kStatusUpgradeFail);
        EXPECT_FALSE(upgrade->busy());
        // The fault is still in place, so this second upgrade is not expected to succeed. What
        // counts is that it is accepted; it is then stopped and waited for before the upgrade
        // object is destroyed.
        EXPECT_TRUE(upgrade->start(UpgradeSource::Internal, {})); // the button works again
        upgrade->stop();
        ASSERT_TRUE(upgrade->waitIdle(30s));
        upgrade.reset();
        peer->stop();
    }
}

TEST_F(UpgradeTest, UnusableFilesFailBeforeAnythingIsSent) {
    begin();
    const auto high = dir.path() / "high.hex";
    // The record itself is valid (its sum ends in 9B, so the checksum is 65), but its only byte
    // lies at F000, in the part that is never sent. That leaves nothing to program.
    std::ofstream(high) << ":01F00000AA65\n:00000001FF\n";
    for (const auto& path : {std::string("/nonexistent/x.hex"), high.string()}) {
        EXPECT_FALSE(upgrade->start(UpgradeSource::External, path)); // refused at once
        ASSERT_TRUE(upgrade->waitIdle(30s));
        EXPECT_EQ(view.statuses.back(), kStatusUpgradeFail);
    }
    // One box for each file, in the order of the loop: the first cannot be opened, the second has
    // no usable data.
    EXPECT_EQ(sink.boxesSeen(), (std::vector<std::string>{kMsgFileOpenError, kMsgUpgradeNoData}));
    EXPECT_TRUE(withPrefix(peer->log(), "$self_upgrade").empty());
}

} // namespace
} // namespace orvix
