/*
 * Drives the hex write window with simulated clicks and keys, then checks its labels, message
 * boxes, stored setting and port while a fake flash peer answers at the other end. The fixture
 * builds the core over a temporary home. A test that writes starts the peer, stores the setting
 * and opens the window in that order, because the window takes its path and check boxes from the
 * setting as it opens. Jobs go on while the event loop turns, so outcomes are awaited through the
 * jobFinished signal or the peer's frame list.
 */
#include "gui/flash/HexWriteDlg.h"
#include "core/app/AppCore.h"
#include "core/flash/FlashImage.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/GuiSink.h"
#include "integration/flash_peer.h"

#include "gui/GuiTestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

class HexWriteDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answering Ok at once keeps a message box from stalling a test. The texts are kept in
        // order, so boxes.back() is the latest. The presenter is in place before the core is
        // built, so a box raised during construction would be recorded too.
        sink.boxPresenter = [this](const QString& text, MessageButtons) {
            boxes.push_back(text.toStdString());
            return MessageAnswer::Ok;
        };
        core = std::make_unique<AppCore>(sink, home.iniFile());
    }
    // The window was built on the core, so it has to go first. If it already deleted itself on
    // closing, dlg is null and the delete does nothing.
    void TearDown() override {
        delete dlg.data();
        core.reset();
    }

    // Needs the core from SetUp. It points the core at the peer's path and sets the same chip on
    // both ends. The chip must be a name chipModelIndex knows, because its result is dereferenced
    // directly. Several faults are joined by commas in one string.
    void startPeer(const std::string& chip, const std::string& faults = "") {
        peer = std::make_unique<orvix::test::FlashPeer>(chip, faults);
        ASSERT_TRUE(peer->start());
        core->controls.setPortName(peer->path());
        core->controls.setDeviceName("KV2");
        core->settings.chipModelIndex = *chipModelIndex(chip);
    }
    // Fills addresses 0 to last, inclusive, with the address plus 5 cut to a byte: address 0 holds
    // 0x05 and address 0xFB holds 0x00. So hexFile(0x0F) makes 16 bytes. The path is the same on
    // each call.
    std::string hexFile(uint32_t last) {
        auto img = std::make_unique<FlashImage>();
        for (uint32_t a = 0; a <= last; ++a) {
            img->bytes[a] = static_cast<uint8_t>(a + 5);
        }
        const auto path = home.path() / "fw.hex";
        EXPECT_TRUE(WriteImageHex(*img, path));
        return path.string();
    }
    // Saves "HexWriteSetting" before the window opens.
    void store(const std::string& value) {
        // The value is four check box digits with the path straight after them, without a
        // separator.
        SettingsStore(home.iniFile()).PutSetting("HexWriteSetting", value);
    }
    // The caller does not own the returned pointer. A window that closes may delete itself, so
    // tests ask dlg, which turns null then, whether it is gone.
    CHexWriteDlg* open() {
        dlg = new CHexWriteDlg(*core, sink, [this] { ++endConnections; });
        EXPECT_TRUE(showActive(dlg));
        return dlg;
    }
    bool labelIsRed(QLabel* l) { return l->styleSheet().contains("#ff0000"); }

    test::TempHome home;
    GuiSink sink;
    std::vector<std::string> boxes;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<orvix::test::FlashPeer> peer;
    QPointer<CHexWriteDlg> dlg;
    int endConnections = 0;
};

TEST_F(HexWriteDlgTest, FirstOpeningHasTheDefaultsAndComplainsAboutTheBlankPath) {
    CHexWriteDlg* d = open();
    EXPECT_TRUE(d->autoRunBox()->isChecked());
    EXPECT_FALSE(d->verifyBox()->isChecked());
    EXPECT_FALSE(d->enableBox()->isChecked());
    EXPECT_FALSE(d->pauseBox()->isChecked());
    EXPECT_EQ(d->pathEdit()->text(), "   ");
    EXPECT_EQ(boxes, std::vector<std::string>{"File Open Error"});
    EXPECT_EQ(d->progressBar()->minimum(), 0);
    EXPECT_EQ(d->progressBar()->maximum(), 1000);
    EXPECT_EQ(d->windowTitle(), "Hex Write");

    // A check box click stores the four states and the path at once.
    QTest::mouseClick(d->verifyBox(), Qt::LeftButton);
    // Auto run was ticked by default and the click ticks verify, giving 1100; the three blanks of
    // the empty path follow.
    EXPECT_EQ(SettingsStore(home.iniFile()).GetSetting("HexWriteSetting", ""), "1100   ");
}

TEST_F(HexWriteDlgTest, OpenShowsTheFileNameAndChecksum) {
    startPeer("ZQ710");
    store("0000");
    CHexWriteDlg* d = open();
    const std::string hex = hexFile(0x0F);
    QString filter;
    d->fileChooser = [&](QWidget*, const QString&, const QString& f) {
        filter = f;
        return std::optional<QString>(QString::fromStdString(hex));
    };
    QTest::mouseClick(d->openButton(), Qt::LeftButton);
    EXPECT_EQ(filter, "hex Files(*.hex);;All Files(*)");
    EXPECT_EQ(d->pathEdit()->text().toStdString(), hex);
    EXPECT_EQ(SettingsStore(home.iniFile()).GetSetting("HexWriteSetting", ""), "0000" + hex);
    // The checksum need not be on the label when the click returns, so the event loop gets 50 ms
    // first.
    QTest::qWait(50);
    EXPECT_TRUE(d->checksumLabel()->text().startsWith("CheckSum : 0x"));
    EXPECT_TRUE(labelIsRed(d->checksumLabel()));
    EXPECT_EQ(d->statusEdit()->text(), d->checksumLabel()->text());
}

TEST_F(HexWriteDlgTest, WKeyWritesUnlessThePathHasFocusAndEnterEscDoNotClose) {
    startPeer("ZQ710");
    const std::string hex = hexFile(0x3F);
    store("0000" + hex);
    CHexWriteDlg* d = open();
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);

    // In the path edit the key is ordinary text and starts no job. The added letter changes the
    // file name, so the path is put back before the real write.
    d->pathEdit()->setFocus();
    d->pathEdit()->end(false);
    QTest::keyClick(d->pathEdit(), Qt::Key_W);
    EXPECT_TRUE(d->pathEdit()->text().endsWith("w"));
    EXPECT_FALSE(d->tool().busy());
    d->pathEdit()->setText(QString::fromStdString(hex));

    QTest::keyClick(d, Qt::Key_Return);
    QTest::keyClick(d->cancelButton(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());

    d->verifyBox()->setFocus();
    QTest::keyClick(d->verifyBox(), Qt::Key_W);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(d->resultLabel()->text(), "Write PASS");
    EXPECT_FALSE(labelIsRed(d->resultLabel()));
    EXPECT_EQ(d->ringConLabel()->text(), "RingCon : 0xA5, ~0x5A [PASS]");
    EXPECT_EQ(d->statusEdit()->text(), "Write code success !");
    EXPECT_EQ(d->progressBar()->property("barColour").toUInt(), kBarGreen);
    EXPECT_FALSE(d->verifyBox()->isChecked()); // W did not toggle the box
    // The 64 bytes of hexFile(0x3F) fit in one frame, so a second frame would mean a second write.
    EXPECT_EQ(peer->frames().size(), 1u);
}

TEST_F(HexWriteDlgTest, FailedWriteShowsRedFailAndNoReconnect) {
    startPeer("ZQ710", "lock");
    store("1000" + hexFile(0x0F));
    CHexWriteDlg* d = open();
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(d->resultLabel()->text(), "Write FAIL");
    EXPECT_TRUE(labelIsRed(d->resultLabel()));
    EXPECT_EQ(boxes.back(), "program fail,response[0xfe] Locking.");
    // Setting this flag makes the next tick toggle the connection, so a failed job has to leave it
    // clear.
    EXPECT_FALSE(core->connectToggleRequest.load());
}

TEST_F(HexWriteDlgTest, ClosingWhileWritingStopsTheWorkerAndClosesThePort) {
    // Slow replies keep the write running for seconds, so the test sees it mid-way however late
    // a loaded machine lets it look.
    startPeer("ZQ710", "delay=20");
    store("0000" + hexFile(0x7FFF));
    CHexWriteDlg* d = open();
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    // Two frames show that the write is well under way before Cancel is pressed.
    ASSERT_TRUE(waitFor([&] { return peer->frames().size() >= 2; }));
    EXPECT_TRUE(d->tool().busy());
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dlg.isNull(); }, 5000));
    EXPECT_FALSE(core->link.port().isOpen());
    // The image has 0x8000 bytes, and 32768 / 144 gives 227 in whole numbers. Fewer frames than
    // that show that the write was cut short.
    EXPECT_LT(peer->frames().size(), 0x8000u / 144);
}

TEST_F(HexWriteDlgTest, ClosingDuringALongReplyWaitReturnsAtOnceAndGoesWhenTheJobEnds) {
    // Each frame's status takes 1.5 s: the job sits in a reply wait when the window closes. The
    // window hides at once and goes when the job has reported its end.
    startPeer("ZQ710", "delay=1500,delay-on=K");
    store("0000" + hexFile(0x7FF));
    CHexWriteDlg* d = open();
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !peer->frames().empty(); }));
    // The clock covers only the click. mouseClick returns after the window has handled it, so a
    // close that waited for the job would show up as elapsed time.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), HexWriteTool::kCloseGrace.count()) << "the click waited for the job";
    // d is used on the next line, so the test must stop here if the window is already deleted.
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(d->isHidden());
    ASSERT_TRUE(waitFor([&] { return dlg.isNull(); }, 10000));
    EXPECT_FALSE(core->link.port().isOpen());
}

// The position of FAIL decides: in "Write FAIL" it starts at index 6 and counts, while in "FAIL"
// it starts at index 0 and does not.
TEST(HexWriteDlgLabels, FailRule) {
    EXPECT_TRUE(CHexWriteDlg::showsFail("Write FAIL"));
    EXPECT_TRUE(CHexWriteDlg::showsFail("RingCon : 0xFF, ~0xFF [FAIL]"));
    EXPECT_FALSE(CHexWriteDlg::showsFail("FAIL")); // only after the first character
    EXPECT_FALSE(CHexWriteDlg::showsFail("Write PASS"));
    EXPECT_FALSE(CHexWriteDlg::showsFail(""));
}

} // namespace
} // namespace orvix::gui
