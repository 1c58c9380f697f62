// The ISP window, the bootloader tester and the bridge upgrade page driven against the virtual
// bridge under the offscreen platform.
#include "core/app/AppCore.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Format.h"
#include "gui/app/GuiSink.h"
#include "gui/flash/BootLoaderDlg.h"
#include "gui/flash/IspDlg.h"
#include "gui/flash/UpgradePage.h"
#include "gui/widgets/CMessagePopup.h"
#include "integration/flash_peer.h"

#include "gui/GuiTestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

// Drives the flash windows through their own widgets and checks each result twice where it can: in
// what the window shows and in what the simulated peer holds. Every test starts a peer first,
// which also points the core at it, then opens a window on that core and clicks. Jobs end later
// than the click that starts them, so tests wait on a signal count or a widget's text before
// reading results. The fixture owns the core, the peer and the windows, and records message box
// texts in place of showing them.
class FlashToolWindows : public ::testing::Test {
protected:
    // Each message box is answered Ok at once and its text kept in order, so no test stops at a
    // box and the tests can compare the wording.
    void SetUp() override {
        sink.boxPresenter = [this](const QString& text, MessageButtons) {
            boxes.push_back(text.toStdString());
            return MessageAnswer::Ok;
        };
        core = std::make_unique<AppCore>(sink, home.iniFile());
    }
    void TearDown() override {
        // The windows hold a reference to the core, so they go before it. A window that has
        // already deleted itself left a null pointer here, and deleting null does nothing.
        for (auto& w : windows) {
            delete w.data();
        }
        core.reset();
    }
    // Starts a peer, with optional faults, and makes the core's port, device and chip match it.
    // The chip must be a name that chipModelIndex knows, because its result is dereferenced
    // directly. A second call replaces the peer under the same core, so open windows meet the new
    // one at their next run.
    void startPeer(const std::string& chip, const std::string& faults = "") {
        peer = std::make_unique<orvix::test::FlashPeer>(chip, faults);
        ASSERT_TRUE(peer->start());
        core->controls.setPortName(peer->path());
        core->controls.setDeviceName("KV2");
        core->settings.chipModelIndex = *chipModelIndex(chip);
    }
    // Hands the window to TearDown for deletion and returns it with its own type. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    template <class W> W* keep(W* w) {
        windows.emplace_back(w);
        EXPECT_TRUE(showActive(w));
        return w;
    }
    // A table cell that was never filled has no item; it reads as empty text here, so a comparison
    // fails instead of crashing.
    static QString cell(QTableWidget* t, int r, int c) {
        return t->item(r, c) ? t->item(r, c)->text() : QString();
    }

    test::TempHome home;
    GuiSink sink;
    std::vector<std::string> boxes;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<orvix::test::FlashPeer> peer;
    // Guarded pointers, since a window closed during a run deletes itself before TearDown.
    std::vector<QPointer<QWidget>> windows;
    int endConnections = 0;
};

TEST_F(FlashToolWindows, IspReadMirrorsARowAndWritesItBack) {
    startPeer("ZQ710");
    // Erased flash reads FF, which the check of the bytes after A1 A2 A3 depends on.
    peer->isp().eraseFlash();
    auto* d = keep(new CIspDlg(*core, sink, [this] { ++endConnections; }));
    QSignalSpy finished(d, &CIspDlg::jobFinished);
    EXPECT_EQ(d->startEdit()->text(), "0000");
    EXPECT_EQ(d->endEdit()->text(), "0020");
    EXPECT_FALSE(d->writeButton()->isEnabled());

    QTest::mouseClick(d->readButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // The end address is not included: 0000 to 0020 at 16 bytes a row gives rows 0000 and 0010.
    ASSERT_EQ(d->list()->rowCount(), 2);
    EXPECT_EQ(cell(d->list(), 1, 1), "0010");
    EXPECT_EQ(d->statusEdit()->text(), kStatusReadDone);
    EXPECT_EQ(d->list()->item(1, 0)->background().color(), QColor::fromRgb(0xDCDCDC));

    // Selecting a row copies it into the edit fields and is what enables Write.
    d->list()->selectRow(1);
    EXPECT_TRUE(d->writeButton()->isEnabled());
    EXPECT_EQ(d->typeEdit()->text(), "00");
    EXPECT_EQ(d->addressEdit()->text(), "0010");
    d->dataEdit()->setText("A1 A2 A3");
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    // The write, then the re-read of the range.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    ASSERT_EQ(d->list()->rowCount(), 2);
    EXPECT_TRUE(cell(d->list(), 1, 3).startsWith("A1A2A3FF"));
    // The write took one frame and the re-read added none to this list.
    EXPECT_EQ(peer->frames().size(), 1u);

    // The range fields are stored as they change.
    d->startEdit()->setText("0100");
    // A fresh store reads the file itself, so this proves the value was saved. Start 0100 and end
    // 0020 are joined as they stand, even though the start is now past the end.
    EXPECT_EQ(SettingsStore(home.iniFile()).GetSetting(kIspSettingKey, ""), "01000020");
}

// The window's Write refuses data that is not byte pairs, and a row that does not read back as
// written ends in a failure, not in "Write Information success !".
TEST_F(FlashToolWindows, IspWriteIsRefusedOrFailsWhenItIsNotWhatWasAskedFor) {
    startPeer("ZQ710", "bitflip=1");
    peer->isp().eraseFlash();
    auto* d = keep(new CIspDlg(*core, sink, [this] { ++endConnections; }));
    QSignalSpy finished(d, &CIspDlg::jobFinished);
    QTest::mouseClick(d->readButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    d->list()->selectRow(1);

    d->dataEdit()->setText("A1 A2 Z3");
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    // The refusal comes within the click, so nothing is waited for: one box, and no job started.
    EXPECT_EQ(boxes, std::vector<std::string>{strFormat(kMsgDataNotHex, "A1 A2 Z3")});
    EXPECT_FALSE(d->flow().busy());

    d->dataEdit()->setText("A1 A2 A3");
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    // One frame in total, so the refused click sent nothing and only the second click wrote.
    EXPECT_EQ(peer->frames().size(), 1u);
    EXPECT_EQ(d->statusEdit()->text(), kStatusInfoWriteFail);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "Verify error! \n Address : 0x0010");
}

TEST_F(FlashToolWindows, IspConReadColoursAndTheSubWriteOfAClickedRow) {
    startPeer("ZQ710");
    auto* d = keep(new CIspDlg(*core, sink, [this] { ++endConnections; }));
    QSignalSpy finished(d, &CIspDlg::jobFinished);
    QTest::mouseClick(d->conReadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(d->list()->rowCount(), 5);
    EXPECT_EQ(cell(d->list(), 2, 4), "PASS");
    EXPECT_EQ(d->list()->item(2, 4)->foreground().color(), QColor::fromRgb(0x0000FF));

    // Right-click "Write" on the second information row: both groups, the first one edited.
    d->openSubWrite(1);
    // The sub-window is a child of the ISP window and is open when openSubWrite returns, so it can
    // be looked up at once.
    auto* sub = d->findChild<CIspSubWriteDlg*>();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->address1()->text(), "FF00");
    EXPECT_EQ(sub->address2()->text(), "FFF8");
    sub->data1()->setText("00 01 5A A5 0F F0 06 07");
    QTest::mouseClick(sub->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    // The group starts at FF00, so its third byte, 5A, belongs at FF02. In the same way FFFF is
    // the last byte of the eight that start at FFF8.
    EXPECT_EQ(peer->isp().infoByte(0xFF02), 0x5A);
    EXPECT_EQ(peer->isp().infoByte(0xFFFF), 0xA5); // the second group written back as it was
    EXPECT_EQ(cell(d->list(), 3, 4), "PASS");      // the CON Read after the write
    sub->close();
}

TEST_F(FlashToolWindows, IspClosingDuringARunEndsItWithoutWaiting) {
    // The delay and the long range, 0x8000 / 0x10 = 2048 rows, keep the read going when the window
    // is closed after its first rows.
    startPeer("ZQ710", "delay=5");
    QPointer<CIspDlg> d = keep(new CIspDlg(*core, sink, [this] { ++endConnections; }));
    d->endEdit()->setText("8000");
    QTest::mouseClick(d->readButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return d->list()->rowCount() > 0; }));
    d->close();
    // close() only hides the window while the run is ending. The object deletes itself afterwards,
    // from the event loop that waitFor keeps running, and by then the port must be closed.
    EXPECT_FALSE(d.isNull());
    EXPECT_FALSE(d->isVisible());
    ASSERT_TRUE(waitFor([&] { return d.isNull(); }));
    EXPECT_FALSE(core->link.port().isOpen());
}

TEST_F(FlashToolWindows, BootLoaderRequestsAndTheFeeder) {
    startPeer("ZQ710");
    peer->isp().eraseFlash();
    auto* d = keep(new CBootLoaderDlg(*core, sink, [this] { ++endConnections; }));
    QSignalSpy running(d, &CBootLoaderDlg::runningChanged);
    QSignalSpy feeding(d, &CBootLoaderDlg::feedingChanged);
    EXPECT_EQ(d->slaveEdit()->text(), "C8");
    EXPECT_FALSE(d->readWriteButton()->isEnabled());
    EXPECT_EQ(d->list()->item(1, 0)->foreground().color(), QColor::fromRgb(0x0000FF));

    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    EXPECT_EQ(d->startButton()->text(), "&Stop");
    EXPECT_TRUE(d->readWriteButton()->isEnabled());

    // Choosing a row sets the direction and the value: this one is a write of 81, the version row
    // below is a read with the value field locked.
    d->selectRow(kBootRowEnter);
    EXPECT_FALSE(d->readBox()->isChecked());
    EXPECT_EQ(d->valueEdit()->text(), "81");
    QTest::mouseClick(d->readWriteButton(), Qt::LeftButton);
    // The effect is looked for in the simulated target, since the window alone could not prove
    // that the write arrived.
    ASSERT_TRUE(waitFor([&] { return peer->bridge().target().peek(0xD3) == 0x01; }));

    d->selectRow(kBootRowVersion);
    EXPECT_TRUE(d->readBox()->isChecked());
    EXPECT_FALSE(d->valueEdit()->isEnabled());
    QTest::mouseClick(d->readWriteButton(), Qt::LeftButton);
    // The answer to a read appears in the same value field, even though it is disabled for typing.
    ASSERT_TRUE(waitFor([&] { return d->valueEdit()->text() == "12"; }));

    d->selectRow(kBootRowSendData);
    EXPECT_TRUE(d->hexWriteButton()->isEnabled());
    const auto hex = home.path() / "boot.hex";
    // The second line is the Intel HEX end record: no data, type 01, checksum FF.
    std::ofstream(hex) << kBootSampleLine << "\n:00000001FF\n";
    d->fileChooser = [&](QWidget*) { return std::optional<QString>(QString::fromStdString(hex)); };
    QTest::mouseClick(d->hexWriteButton(), Qt::LeftButton);
    // feedingChanged comes once when the feed starts and once when it ends, so a count of two
    // means it is over.
    ASSERT_TRUE(waitFor([&] { return feeding.count() == 2; }));
    EXPECT_EQ(d->tester().feedOutcome().result, FeedResult::Done);
    // Erased flash would give FF here, so these bytes can only have come from the feed.
    EXPECT_EQ(peer->isp().flashBytes(0x1000, 3), (std::vector<uint8_t>{0x00, 0x01, 0x02}));

    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    // Stopping finishes after the click returns; the button's text tells when, and only then is
    // the port checked.
    ASSERT_TRUE(waitFor([&] { return d->startButton()->text() == "&Start"; }));
    EXPECT_FALSE(d->readWriteButton()->isEnabled());
    EXPECT_FALSE(core->link.port().isOpen());
}

TEST_F(FlashToolWindows, BootLoaderStopEndsAFeedTheBootloaderHolds) {
    // This fault makes the peer report state E1, which holds the feed at its first line.
    startPeer("ZQ710", "bootstatus=E1");
    auto* d = keep(new CBootLoaderDlg(*core, sink, [this] { ++endConnections; }));
    QSignalSpy feeding(d, &CBootLoaderDlg::feedingChanged);
    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    d->selectRow(kBootRowSendData);
    ASSERT_TRUE(waitFor([&] { return d->hexWriteButton()->isEnabled(); }));
    const auto hex = home.path() / "held.hex";
    std::ofstream(hex) << kBootSampleLine << "\n" << kBootSampleLine << "\n";
    d->fileChooser = [&](QWidget*) { return std::optional<QString>(QString::fromStdString(hex)); };
    QTest::mouseClick(d->hexWriteButton(), Qt::LeftButton);
    // Held at the first line: the status says so, and Stop is there to end it.
    ASSERT_TRUE(waitFor([&] {
        return d->statusEdit()->text().contains("HEX Write held at line 1: ERROR STATE e1");
    }));
    EXPECT_TRUE(d->startButton()->isEnabled());
    EXPECT_EQ(d->startButton()->text(), "&Stop");
    QTest::mouseClick(d->startButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return feeding.count() == 2 && d->startButton()->text() == "&Start"; }));
    // Stopping a held feed keeps the reason it was held as its outcome.
    EXPECT_EQ(d->tester().feedOutcome().result, FeedResult::ErrorState);
    EXPECT_FALSE(core->link.port().isOpen());
}

TEST_F(FlashToolWindows, UpgradePageRunsAgainAfterEachEnd) {
    startPeer("ZQ710", "upgradestatus=83");
    auto* page = keep(new CUpgradePage(*core, sink, [this] { ++endConnections; }));
    QSignalSpy finished(page, &CUpgradePage::upgradeFinished);
    // Says yes only to this exact question, trailing space included; with other wording the
    // upgrade would not be confirmed and the test would fail.
    page->confirm = [](QWidget*, const QString& q) { return q == "Vorlan7100 Upgrade? "; };
    EXPECT_TRUE(page->internalButton()->isChecked());
    EXPECT_EQ(page->barColour(), kBarGreen);

    QTest::mouseClick(page->upgradeButton(), Qt::LeftButton);
    EXPECT_FALSE(page->upgradeButton()->isEnabled());
    ASSERT_NE(page->popup(), nullptr);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(page->statusEdit()->text(), kStatusUpgradeFail);
    EXPECT_EQ(page->barColour(), kBarRed);
    // Guards the index below, which would wrap around with fewer than two boxes.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2], "program fail,response[0x83].");
    // The bridge now waits in its upgrade mode for a whole image, and the user is told so.
    EXPECT_EQ(boxes.back(), kMsgUpgradeLeftInUpgradeMode);
    EXPECT_TRUE(page->upgradeButton()->isEnabled());
    // The popup may outlive the finished signal for a moment, so its end is waited for.
    ASSERT_TRUE(waitFor([&] { return page->popup() == nullptr; }));

    // A good bridge this time: the same button works again.
    peer->stop();
    // The new peer's path goes into the same core, and the page, still open, uses it at the next
    // click.
    startPeer("ZQ710");
    QTest::mouseClick(page->upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }, 60000));
    EXPECT_EQ(page->statusEdit()->text(), kStatusUpgradeSuccess);
    EXPECT_EQ(page->barColour(), kBarGreen);
    EXPECT_TRUE(peer->bridge().upgradeResult().finished);
}

TEST_F(FlashToolWindows, UpgradePageRefusesAnImageThatIsNotWholeWithoutTouchingTheLink) {
    startPeer("ZQ710");
    auto* page = keep(new CUpgradePage(*core, sink, [this] { ++endConnections; }));
    QSignalSpy finished(page, &CUpgradePage::upgradeFinished);
    page->confirm = [](QWidget*, const QString&) { return true; };
    const auto cut = home.path() / "cut.hex";
    // The line itself is valid: its bytes add up to 1E and the checksum E2 brings the sum to 100,
    // so the low byte is zero. Only the missing end record is left to cause the refusal.
    std::ofstream(cut) << ":0400100001020304E2\n"; // no end record
    page->fileChooser = [&](QWidget*) {
        return std::optional<QString>(QString::fromStdString(cut.string()));
    };
    page->externalButton()->setChecked(true);
    QTest::mouseClick(page->upgradeButton(), Qt::LeftButton);
    // A refused image still ends with upgradeFinished, so listeners see the same end as after a
    // real run.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(page->statusEdit()->text(), kStatusUpgradeFail);
    EXPECT_EQ(boxes.back(), "HEX file refused, no end record.");
    EXPECT_TRUE(page->upgradeButton()->isEnabled());
    EXPECT_EQ(page->popup(), nullptr);
    // The file is checked before the link is used: the peer has logged nothing.
    EXPECT_TRUE(peer->log().empty());
}

} // namespace
} // namespace orvix::gui
