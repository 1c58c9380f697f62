/*
 * Drives the whole main window with keys, clicks and menu signals against a virtual bridge, then
 * checks the widgets, the core's state and the settings file. The automatic tick is off, so a test
 * calls tick() itself and decides when the status line, the blink and the per-second count move
 * on. Connecting, polling and recording run on worker threads, so their effects are awaited with
 * waitFor, while effects of a click or key handled on the UI thread are mostly checked at once.
 * Tests of persistence destroy the frame and build a second one on the same temporary home.
 */
#include "core/settings/SettingsStore.h"
#include "gui/app/AppIdentity.h"
#include "gui/app/CMainFrame.h"
#include "gui/graph/GraphAddDialog.h"
#include "gui/graph/GraphPanel.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/live/LiveDataPanel.h"
#include "gui/settings/CSettingProtocol.h"
#include "gui/settings/CToolSetting.h"
#include "gui/widgets/CMsgDalog.h"
#include "gui/widgets/StatusBarDlg.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"
#include "support/FileSizeLimit.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

// Builds a new store on the file for each call, so the answer does not come from the frame's own
// store object. The "<absent>" default tells a key that was never written from one stored as a
// blank, as wSetting is after a password edit.
std::string setting(const test::TempHome& home, const char* key) {
    return SettingsStore(home.iniFile()).GetSetting(key, "<absent>");
}

// Threads of this process other than the helper threads Qt and GLib start on first use and keep
// for the life of the process (event loop integration, D-Bus, the global thread pool).
size_t threadCount() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. Its name then stays empty and it is
        // counted as one of the program's own, so a caller that expects threads to go has to ask
        // repeatedly.
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // rfind with position 0 tests for a prefix. Linux keeps at most 15 characters of a thread
        // name here, and "Thread (pooled)" is exactly 15 long, so a longer entry in this list
        // could never match.
        const bool platformThread = name.rfind("gmain", 0) == 0 || name.rfind("gdbus", 0) == 0 ||
                                    name.rfind("QDBus", 0) == 0 ||
                                    name.rfind("Thread (pooled)", 0) == 0 ||
                                    name.rfind("QXcb", 0) == 0 || name.rfind("dconf", 0) == 0;
        n += platformThread ? 0 : 1;
    }
    return n;
}

// Used for the failure text alone. It lists the platform threads as well, so it can show more
// names than threadCount() counts.
std::string threadNames() {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += "[" + name + "]";
    }
    return names;
}

class MainFrameTest : public ::testing::Test {
protected:
    std::unique_ptr<CMainFrame> makeFrame() {
        MainFrameOptions o;
        o.virtualBridge = true;
        o.autoTick = false;
        auto f = std::make_unique<CMainFrame>(o);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the frame. A window that does not become active is reported and the test goes on
        // with it.
        EXPECT_TRUE(showActive(f.get()));
        return f;
    }

    // Connects with the Enter key and waits until live values arrive.
    void connect(CMainFrame& f) {
        QTest::keyClick(&f, Qt::Key_Return);
        // The link flag and the button's caption change at different moments, so both are awaited.
        // Neither proves that a poll has finished: a test that needs values waits for totalPolls()
        // or a list cell itself. A failed ASSERT leaves this helper and not the test that called
        // it.
        ASSERT_TRUE(waitFor([&] { return f.core().connection.linkConnected(); }));
        ASSERT_TRUE(
            waitFor([&] { return f.settingBar()->connectButton()->text() == "&Disconnect"; }));
    }

    // A fixture member outlives the frames held in a test body, so ORVIX_HOME still points to the
    // temporary folder while a frame is being destroyed. Two makeFrame() calls in one test share
    // the folder, which is what the restart checks rely on.
    test::TempHome home;
};

TEST_F(MainFrameTest, StartsWithTheStoredDefaults) {
    auto f = makeFrame();
    EXPECT_EQ(f->windowTitle(), "VALMORINE Orvix 1.9b");
    CSettingDialogBar* bar = f->settingBar();
    EXPECT_EQ(bar->connectButton()->text(), "&Connect");
    EXPECT_EQ(bar->connectButton()->toolTip(), "Connect (Enter)");
    EXPECT_EQ(bar->portCombo()->currentText(), "Virtual bridge");
    EXPECT_EQ(bar->deviceCombo()->currentIndex(), -1); // the default index 4 selects nothing
    EXPECT_EQ(bar->readBox()->text(), "Read(C8)");
    EXPECT_TRUE(bar->readBox()->isChecked());
    ASSERT_EQ(bar->readCombo()->count(), 10);
    EXPECT_EQ(bar->readCombo()->currentText(), "80 81 82 83");
    EXPECT_EQ(bar->readCombo()->itemText(4), "2B");
    EXPECT_EQ(bar->writeCombo()->currentText(), "20 01");
    EXPECT_EQ(bar->shiftField()->text(), "0");
    EXPECT_EQ(bar->pollRateField()->text(), "100");
    EXPECT_EQ(f->messageBar()->text(), "-");
    EXPECT_EQ(f->livePanel()->channelList()->cellText(7, 0), "07");
    EXPECT_EQ(f->livePanel()->channelList()->cellText(7, 3), "60000");
    EXPECT_EQ(setting(home, "version"), "VALMORINE Orvix 1.9b");
    EXPECT_EQ(setting(home, "ConnectSettingVal"), "<absent>"); // nothing changed yet
}

TEST_F(MainFrameTest, SettingBarChangesAreStoredAndSurviveRestart) {
    int portIndex = 0;
    {
        auto f = makeFrame();
        CSettingDialogBar* bar = f->settingBar();
        portIndex = bar->portCombo()->currentIndex();
        bar->deviceCombo()->setCurrentIndex(1);
        bar->readCombo()->setCurrentIndex(2);
        bar->readCombo()->lineEdit()->setFocus();
        // end(false) moves the cursor to the end and drops any selection, so the typed text is
        // appended to entry 2 instead of replacing it: "2a 2b" becomes "2a 2b 3c". The entry is
        // edited in place, which is why the index is still 2 after the restart.
        bar->readCombo()->lineEdit()->end(false);
        QTest::keyClicks(bar->readCombo()->lineEdit(), " 3c");
        bar->writeCombo()->setCurrentIndex(1);
        bar->shiftField()->setFocus();
        bar->shiftField()->selectAll();
        QTest::keyClicks(bar->shiftField(), "3");
        QApplication::clipboard()->setText("2048");
        bar->shiftField()->selectAll();
        QTest::keyClick(bar->shiftField(), Qt::Key_V, Qt::ControlModifier); // out of range
        // The pasted number stays visible in the field but is not taken over: the stored value and
        // controls.shift keep the 3 typed before, and the next start shows 3 again.
        EXPECT_EQ(bar->shiftField()->text(), "2048");
        bar->readBox()->click();

        EXPECT_EQ(setting(home, "READCOMBOSettingVal"),
                  "80 81 82 83,2a 2b 91 92,2a 2b 3c,2a,2B, , , , , ,");
        // The port index is read from the combo and not written into the test, so the expected
        // text is built from it as two hexadecimal digits. Behind it, the 02 is read entry 2 and
        // the closing 0003 is shift 3.
        EXPECT_EQ(setting(home, "ConnectSettingVal"),
                  QString::asprintf("%02x01000201", portIndex).toStdString() + "0003");
        EXPECT_EQ(f->core().controls.readText(), "2a 2b 3c");
        EXPECT_EQ(f->core().controls.shift.load(), 3);
        EXPECT_FALSE(f->core().controls.readEnabled.load());
        EXPECT_EQ(f->core().controls.deviceName(), "KV2");
    }
    // The block above has destroyed the first frame, so these values can come back only through
    // the settings file.
    auto f = makeFrame();
    CSettingDialogBar* bar = f->settingBar();
    EXPECT_EQ(bar->deviceCombo()->currentText(), "KV2");
    EXPECT_FALSE(bar->readBox()->isChecked());
    EXPECT_EQ(bar->readCombo()->currentIndex(), 2);
    EXPECT_EQ(bar->readCombo()->currentText(), "2a 2b 3c");
    EXPECT_EQ(bar->writeCombo()->currentText(), "C1 81");
    EXPECT_EQ(bar->shiftField()->text(), "3");
    EXPECT_EQ(f->core().controls.shift.load(), 3);
}

TEST_F(MainFrameTest, EnterConnectsLiveValuesFlowAndStatusLineCounts) {
    auto f = makeFrame();
    QSignalSpy finished(f.get(), &CMainFrame::connectFinished);
    connect(*f);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_FALSE(f->settingBar()->portCombo()->isEnabled());

    // Live values reach the list and keep changing; the message bar shows the last reply.
    CEditList* list = f->livePanel()->channelList();
    ASSERT_TRUE(waitFor([&] { return list->cellText(0, 1) != "0"; }));
    // Joins columns 1 and 2 of 32 rows, 64 cells in all, so the comparison succeeds as soon as one
    // cell changes and does not depend on a particular channel moving.
    const auto snapshot = [&] {
        QStringList s;
        for (int r = 0; r < 32; ++r) {
            s << list->cellText(r, 1) << list->cellText(r, 2);
        }
        return s;
    };
    const QStringList first = snapshot();
    EXPECT_TRUE(waitFor([&] { return snapshot() != first; }));
    EXPECT_TRUE(waitFor([&] {
        const QString t = f->messageBar()->text();
        return t.startsWith('$') && t.endsWith("#OK");
    }));

    QSignalSpy lines(f.get(), &CMainFrame::statusLineShown);
    // The timer advances by ticks and not by a clock: the two calls here give "Timer : 00:02"
    // however long the waits take. At least one poll has to finish between them, or the second
    // line could report a TXCount of 0.
    f->tick();
    const uint64_t polled = f->core().poll.totalPolls();
    ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > polled; }));
    f->tick();
    ASSERT_EQ(lines.count(), 2);
    const QString line = lines[1][0].toString();
    EXPECT_EQ(f->statusBar()->text(), line);
    const QRegularExpression shape(
        R"(^\( \d\d/\d\d/\d\d \d\d:\d\d:\d\d  \) \( Timer : 00:02 \),\( TXCount : (\d+)/s\) )"
        R"(\(Message : device 연결 성공 \)$)");
    const auto m = shape.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);

    // Enter again disconnects.
    QTest::keyClick(f->messageBar()->field(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return f->settingBar()->connectButton()->text() == "&Connect"; }));
    EXPECT_FALSE(f->core().link.port().isOpen());
    EXPECT_TRUE(f->settingBar()->portCombo()->isEnabled());
}

TEST_F(MainFrameTest, ReadOffPausesPollingResetsTimerAndBlinks) {
    auto f = makeFrame();
    connect(*f);
    ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > 0; }));
    f->tick(); // the first tick does not blink
    f->tick();
    CSettingDialogBar* bar = f->settingBar();
    bar->readBox()->click();
    // The poll worker itself must be idle: another worker idle says nothing about a poll still
    // on its way, which would count in the next second. The decoder too: a reply it shows after
    // the blink would replace the warning in the message bar.
    ASSERT_TRUE(
        waitFor([&] { return f->core().poll.idle[0].load() && f->core().poll.idle[1].load(); }));
    QSignalSpy lines(f.get(), &CMainFrame::statusLineShown);
    // The first of these ticks may still count polls made since the tick before the click. The
    // second covers a stretch in which the poll worker was idle, so its line, the last one caught,
    // has to read 0/s.
    f->tick();
    f->tick();
    const QString line = lines.back()[0].toString();
    EXPECT_TRUE(line.contains("( Timer : 00:00 ),( TXCount : 0/s)")) << line.toStdString();

    // Unchecked, the caption is red in blink phase 1 and black otherwise.
    const auto captionRed = [&] {
        return bar->readBox()->palette().color(QPalette::WindowText) == QColor(Qt::red);
    };
    // The phase is taken from the core instead of being worked out from the number of ticks so
    // far. The next tick must then turn the colour over, whichever phase this one was.
    const bool phase = f->core().tickState.blinkPhase;
    EXPECT_EQ(captionRed(), phase);
    f->tick();
    EXPECT_EQ(captionRed(), !phase);
    EXPECT_TRUE(waitFor([&] { return f->messageBar()->text() == "\"Read\" unchecked!! "; }));

    bar->readBox()->click();
    // Checking the box again removes the red at once, without waiting for a tick.
    EXPECT_FALSE(captionRed());
    const uint64_t before = f->core().poll.totalPolls();
    EXPECT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > before + 5; }));
}

TEST_F(MainFrameTest, WriteQueuesTheCommandForThePollLoop) {
    auto f = makeFrame();
    connect(*f);
    f->settingBar()->writeButton()->click();
    const auto sent = [&] {
        const auto log = f->virtualBridge()->commandLog();
        // The default write text "20 01" arrives as 0020,0001, behind the slave address C8 as
        // 00c8. Polling goes on meanwhile and fills the same log, so the whole log is searched and
        // not just its last entry.
        return std::find(log.begin(), log.end(), "$ZQ10wbit,00c8,0020,0001#ZQ") != log.end();
    };
    EXPECT_TRUE(waitFor(sent));
}

TEST_F(MainFrameTest, HotKeysReachTheRightWindows) {
    auto f = makeFrame();
    QTest::keyClick(f.get(), Qt::Key_S);
    auto* settings = qobject_cast<CToolSetting*>(f->toolWindow(ToolKind::ToolSetting));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Setting");

    // S again, here from the message bar: still the one window.
    f->activateWindow();
    QTest::keyClick(f->messageBar()->field(), Qt::Key_S);
    EXPECT_EQ(f->toolWindow(ToolKind::ToolSetting), settings);
    // The pointer comparison alone would miss a second settings window that was built but not
    // returned by toolWindow(), so the children are counted too.
    EXPECT_EQ(f->findChildren<CToolSetting*>().size(), 1);

    // Enter inside the settings window neither closes it nor connects.
    QTest::keyClick(settings->protocolPage()->slaField(), Qt::Key_Return);
    QTest::keyClick(settings, Qt::Key_Enter);
    QCoreApplication::processEvents(); // a connect would have begun by now: it starts in the key
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(f->settingBar()->connectButton()->text(), "&Connect");
    EXPECT_FALSE(f->core().link.port().isOpen());

    // "Ok" destroys it; the next S builds a new one.
    QPointer<CToolSetting> old(settings);
    settings->okButton()->click();
    // The window is deleted through the event loop after the click, so it must be awaited. From
    // here on settings is a dangling pointer, and only the QPointer, which turns null on deletion,
    // may be asked.
    EXPECT_TRUE(waitFor([&] { return old.isNull(); }));
    QTest::keyClick(f->settingBar()->readCombo()->lineEdit(), Qt::Key_S);
    EXPECT_NE(f->toolWindow(ToolKind::ToolSetting), nullptr);
    EXPECT_EQ(f->settingBar()->readCombo()->currentText(), "80 81 82 83"); // S was not typed

    // Device paths are typed freely into the port field; Enter still connects from there.
    QLineEdit* port = f->settingBar()->portCombo()->lineEdit();
    port->setFocus();
    port->selectAll();
    // The path contains an S, which opens the settings window when pressed in the read combo or
    // the message bar. In this field it has to end up in the text, and the text has to reach
    // controls without a further confirmation.
    QTest::keyClicks(port, "/dev/ttyUSB0");
    EXPECT_EQ(port->text(), "/dev/ttyUSB0");
    EXPECT_EQ(f->core().controls.portName(), "/dev/ttyUSB0");
    EXPECT_EQ(f->findChildren<CToolSetting*>().size(), 1);

    // Escape in the message bar and keys of windows not built change nothing.
    QTest::keyClick(f->messageBar()->field(), Qt::Key_Escape);
    QTest::keyClick(f.get(), Qt::Key_R);
    EXPECT_EQ(f->messageBar()->text(), "-");
}

TEST_F(MainFrameTest, ProtocolPageAppliesAndStoresEachChange) {
    auto f = makeFrame();
    auto* w = qobject_cast<CToolSetting*>(f->openTool(ToolKind::ToolSetting));
    ASSERT_NE(w, nullptr);
    CSettingProtocol* page = w->protocolPage();
    EXPECT_EQ(w->tabs()->tabText(0), "Protocol ");
    EXPECT_EQ(w->tabs()->tabText(1), "Test ");
    EXPECT_EQ(w->tabs()->tabText(2), "Upgrade ");
    EXPECT_TRUE(page->protocolButton(0)->isChecked());
    EXPECT_EQ(page->slaField()->text(), "C8");
    EXPECT_EQ(page->byteNoCombo()->currentText(), "8");
    EXPECT_EQ(page->chksumField()->text(), "3000");

    page->protocolButton(2)->click(); // UART
    // In this mode the slave address field is disabled; the next click shows that leaving the mode
    // enables it again.
    EXPECT_FALSE(page->slaField()->isEnabled());
    page->protocolButton(1)->click(); // 7BIT
    EXPECT_TRUE(page->slaField()->isEnabled());
    EXPECT_EQ(f->core().link.protocolMode(), ProtocolMode::Bit7);

    page->deviceCombo()->setCurrentIndex(6);
    EXPECT_EQ(page->chksumField()->text(), "0FE0");

    page->delay0Box()->click();       // the default has it on
    page->protocolButton(3)->click(); // KESTON
    page->deviceCombo()->setCurrentIndex(5);
    // Three changes are made before the file is looked at, and the one value carries them
    // together: the 5 is the device index and the closing 3 is the protocol button. The delay box
    // is switched off as well.
    EXPECT_EQ(setting(home, "VALSetting"), "00053");
    EXPECT_FALSE(f->core().settings.i2cDelay0.load());
    EXPECT_EQ(f->core().settings.chipModelIndex.load(), 5);

    page->protocolButton(0)->click();
    page->slaField()->setFocus();
    page->slaField()->selectAll();
    QTest::keyClicks(page->slaField(), "c9");
    // The text is stored as typed, in lower case, while the number is parsed as 0xC9 and the read
    // box shows it in upper case.
    EXPECT_EQ(setting(home, "SlaveAddress"), "c9");
    EXPECT_EQ(f->core().settings.slaveAddress.load(), 0xC9u);
    EXPECT_EQ(f->settingBar()->readBox()->text(), "Read(C9)");

    page->byteNoCombo()->setCurrentIndex(15);
    // The entries count from 1, so index 15 stands for 16 bytes.
    EXPECT_EQ(setting(home, "I2CReadByteNo"), "16");
    EXPECT_EQ(f->core().settings.i2cReadByteCount.load(), 16u);
}

// The password is checked when the user confirms it, away from the UI thread: typing derives no
// key, Enter starts one check whose result arrives through the event loop, and a result for a
// text that has changed since is dropped.
TEST_F(MainFrameTest, PasswordIsCheckedOnEnterNotPerKeystroke) {
    auto f = makeFrame();
    auto* w = qobject_cast<CToolSetting*>(f->openTool(ToolKind::ToolSetting));
    ASSERT_NE(w, nullptr);
    CSettingProtocol* page = w->protocolPage();
    QSignalSpy checked(page, &CSettingProtocol::accessLevelChecked);
    QLineEdit* field = page->passwordField();
    field->setFocus();
    for (const char c : std::string("cobaltkeep")) {
        QTest::keyClick(field, c);
        // Checked after each character, the last one included: even with the complete password in
        // the field the level stays 0 until Enter.
        EXPECT_EQ(f->core().settings.accessLevel.load(), 0) << c;
    }
    EXPECT_EQ(setting(home, "wSetting"), "<absent>") << "no check while typing";

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f->core().settings.accessLevel.load(), 0) << "the UI thread did not wait for it";
    ASSERT_TRUE(waitFor([&] { return checked.count() == 1; }));
    EXPECT_EQ(f->core().settings.accessLevel.load(), 2);
    // What is stored is a PBKDF2 text and not the password itself.
    EXPECT_NE(setting(home, "wSetting").find("pbkdf2-sha256$"), std::string::npos);
    EXPECT_TRUE(w->isVisible()) << "Enter does not close the window";

    // One more character: level 0 at once, without a check.
    QTest::keyClick(field, 'x');
    EXPECT_EQ(f->core().settings.accessLevel.load(), 0);
    // The edit also overwrites the stored value with a single blank, so the level granted before
    // does not remain in the file.
    EXPECT_EQ(setting(home, "wSetting"), " ");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return checked.count() == 2; }));
    // A wrong password reports its result too, as level 0, so the counter reaches 2 here. The
    // overtaken check below is recognised by the counter staying at 2.
    EXPECT_EQ(checked.at(1).at(0).toInt(), 0);

    // A check overtaken by an edit is dropped: the right password, Enter, then a character
    // typed before the result comes back.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, 'y');
    // An idle thread pool shows that the check has ended, but its result may still be queued for
    // this thread. The processEvents() call delivers it, so the unchanged counter afterwards means
    // the result was dropped and not merely late.
    ASSERT_TRUE(waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(checked.count(), 2);
    EXPECT_EQ(f->core().settings.accessLevel.load(), 0);
    EXPECT_EQ(setting(home, "wSetting"), " ");
}

// Lists whose rows are fixed keep them when the Delete key reaches them.
TEST_F(MainFrameTest, FixedListsKeepTheirRowsOnDelete) {
    auto f = makeFrame();
    auto* add = qobject_cast<GraphAddDialog*>(f->openTool(ToolKind::GraphAdd));
    ASSERT_NE(add, nullptr);
    const struct {
        const char* name;
        CEditList* list;
        int rows;
    } cases[] = {
        {"channel list", f->livePanel()->channelList(), 32},
        {"graph settings", f->graphPanel()->settingsList(), 1},
        {"threshold window settings", add->settingsList(), 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.list->rowCount(), c.rows) << c.name;
        // Delete needs a selected row to act on; without one the row count would stay the same
        // even in a list that allows deleting.
        c.list->selectRow(0);
        QTest::keyClick(c.list, Qt::Key_Delete);
        EXPECT_EQ(c.list->rowCount(), c.rows) << c.name;
    }
}

// The window system appends a display name set on the application to every window title; the
// application sets none, so the main window reads exactly its caption.
TEST_F(MainFrameTest, TitleIsExactlyTheCaption) {
    configureApplicationIdentity();
    auto f = makeFrame();
    EXPECT_EQ(f->windowTitle(), "VALMORINE Orvix 1.9b");
    const QString name = QCoreApplication::applicationName();
    // Qt returns the application name as display name as long as none has been set. The display
    // name following this change to "probe" therefore shows that none was set. The old name is put
    // back because it belongs to the process, which goes on to run other tests.
    QCoreApplication::setApplicationName("probe");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe") << "no display name of its own";
    QCoreApplication::setApplicationName(name);
    EXPECT_EQ(name, "Orvix");
}

TEST_F(MainFrameTest, DebugListFillsForAUserWithDebugMessageOn) {
    auto f = makeFrame();
    auto* w = qobject_cast<CToolSetting*>(f->openTool(ToolKind::ToolSetting));
    ASSERT_NE(w, nullptr);
    w->protocolPage()->passwordField()->setFocus();
    QTest::keyClicks(w->protocolPage()->passwordField(), "maple407");
    QTest::keyClick(w->protocolPage()->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return f->core().settings.accessLevel.load() == 1; }));
    QTreeWidget* debug = f->livePanel()->debugList();
    // The settings window was used last, so the frame is made active again before connect() sends
    // it the Enter key.
    f->activateWindow();
    connect(*f);
    const uint64_t polled = f->core().poll.totalPolls();
    ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > polled + 10; }));
    EXPECT_EQ(debug->topLevelItemCount(), 0); // "Debug Message" still off

    w->protocolPage()->debugBox()->click();
    // More than 100 rows means the list has reached its limit of 101, so the later check sees a
    // list that has to drop old rows to take new ones.
    ASSERT_TRUE(waitFor([&] { return debug->topLevelItemCount() > 100; }));
    const QRegularExpression row(R"(^(TX-\$ZQ50,08c8,0080,0081,0082,0083#OK|RX-\$.*) \(\d{6}\)$)");
    // The last row can be a sent or a received line, depending on when the wait ended, so the
    // pattern accepts both. In the sent form, 0080 to 0083 come from the default read text "80 81
    // 82 83".
    const QString last = debug->topLevelItem(debug->topLevelItemCount() - 1)->text(0);
    EXPECT_TRUE(row.match(last).hasMatch()) << last.toStdString();
    // Many more polls later the list still keeps no more than its share.
    const uint64_t more = f->core().poll.totalPolls();
    ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > more + 30; }));
    QCoreApplication::processEvents();
    EXPECT_LE(debug->topLevelItemCount(), 101);
    EXPECT_EQ(debug->headerItem()->text(0), "Debug (Send)Message");
}

TEST_F(MainFrameTest, GraphMenuCommandsCheckColourAndStore) {
    auto f = makeFrame();
    LiveDataPanel* live = f->livePanel();
    live->channelList()->selectRow(1);
    // Select without Clear adds row 2 to the selection and keeps row 1, so the command below acts
    // on two channels.
    live->channelList()->selectionModel()->select(live->channelList()->model()->index(2, 0),
                                                  QItemSelectionModel::Select |
                                                      QItemSelectionModel::Rows);
    // Hands the list's selection to the panel. It has to come before menuCommand, which carries
    // only the command and no channels.
    live->selectChannelsFromList();
    emit live->menuCommand(kCmdGraph1Add);
    EXPECT_TRUE(live->graphChecked(0, 1));
    EXPECT_TRUE(live->graphChecked(0, 2));
    EXPECT_FALSE(live->graphChecked(1, 1));
    // One digit per channel, channel 0 first: channels 1 and 2 give "011" and then 29 zeros.
    // Channel 31 of the other graph sets the last digit in the same way.
    EXPECT_EQ(setting(home, "GraphCheck0"), "01100000000000000000000000000000");
    EXPECT_TRUE(live->channelList()->selectionModel()->selectedRows().isEmpty());

    live->graphBox(1, 31)->click();
    EXPECT_EQ(setting(home, "GraphCheck1"), "00000000000000000000000000000001");

    live->channelList()->selectRow(3);
    live->selectChannelsFromList();
    // Takes the place of the colour dialog; an empty optional, as used further down, stands for
    // Cancel.
    live->chooseColour = [](const QColor&) { return std::optional<QColor>(QColor(255, 0, 0)); };
    emit live->menuCommand(kCmdGraphColor);
    const std::string colours = setting(home, "GraphColorSetting");
    // 32 channels with six hexadecimal digits each make 192, so channel 3 starts at position 18.
    // The bytes are stored blue, green, red: pure red (255, 0, 0) is written as 0000FF. Channel 1,
    // which was not selected, has its colour written as well.
    ASSERT_EQ(colours.size(), 192u);
    EXPECT_EQ(colours.substr(3 * 6, 6), "0000FF");
    EXPECT_EQ(colours.substr(1 * 6, 6), "F506FE");
    EXPECT_EQ(live->channelColour(3), QColor(255, 0, 0));

    live->chooseColour = [](const QColor&) { return std::optional<QColor>(); };
    live->channelList()->selectRow(4);
    live->selectChannelsFromList();
    emit live->menuCommand(kCmdGraphColor);
    EXPECT_EQ(setting(home, "GraphColorSetting"), colours); // Cancel changes nothing

    emit live->menuCommand(kCmdGraphAllRemove);
    EXPECT_EQ(setting(home, "GraphCheck0"), std::string(32, '0'));
    EXPECT_EQ(setting(home, "GraphCheck1"), std::string(32, '0'));
    EXPECT_FALSE(live->graphChecked(0, 1));

    // The stored choices come back with the next start.
    live->graphBox(0, 5)->click();
    // The old frame has to go first. A plain assignment would build the new frame while the old
    // one still exists, and that would not be a restart.
    f.reset();
    f = makeFrame();
    EXPECT_TRUE(f->livePanel()->graphChecked(0, 5));
    EXPECT_EQ(f->livePanel()->channelColour(3), QColor(255, 0, 0));
}

TEST_F(MainFrameTest, RecordWritesADatedFileAndReportsIt) {
    auto f = makeFrame();
    QTemporaryDir folder;
    CSettingDialogBar* bar = f->settingBar();

    bar->chooseFolder = [] { return std::optional<QString>(); };
    bar->recordBox()->click();
    // The click has already checked the box, so a cancelled folder choice has to take the mark
    // back.
    EXPECT_FALSE(bar->recordBox()->isChecked()); // cancelled: nothing records
    EXPECT_FALSE(f->core().recorder.recording());

    bar->chooseFolder = [&] { return std::optional<QString>(folder.path()); };
    connect(*f);
    bar->recordBox()->click();
    ASSERT_TRUE(f->core().recorder.recording());
    const std::filesystem::path file = f->core().recorder.path();
    // The recording lies one level below the chosen folder, in a subfolder of its own, hence the
    // parent of the parent.
    EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::path(folder.path().toStdString()));
    const QRegularExpression name(R"(^\[\d{6}_\d{6}\]\.rec$)");
    EXPECT_TRUE(name.match(QString::fromStdString(file.filename().string())).hasMatch());
    QSignalSpy lines(f.get(), &CMainFrame::statusLineShown);
    f->tick();
    EXPECT_TRUE(lines.back()[0].toString().endsWith(
        QString::fromStdString("(Message : saving : " + file.string() + " )")));

    // The size is read while the recording is still running, so the lines must reach the file as
    // they come and not only when it is closed.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::file_size(file) > 100; }));
    bar->recordBox()->click();
    EXPECT_FALSE(f->core().recorder.recording());
    f->tick();
    EXPECT_TRUE(
        lines.back()[0].toString().contains(QString::fromStdString("saved : " + file.string())));
}

// A disk that fills up mid-recording stops the recording with a message instead of losing the
// lines that follow without a word.
TEST_F(MainFrameTest, RecordingThatCannotWriteStopsWithAMessage) {
    auto f = makeFrame();
    QTemporaryDir folder;
    CSettingDialogBar* bar = f->settingBar();
    bar->chooseFolder = [&] { return std::optional<QString>(folder.path()); };
    connect(*f);
    bar->recordBox()->click();
    ASSERT_TRUE(f->core().recorder.recording());
    const std::filesystem::path file = f->core().recorder.path();
    // Wait for the first bytes, so that the limit below is measured from a file already being
    // written and is met by a later write, not by the opening.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(file) > 0; }));
    {
        // Room for a few more lines; the settings file stays well below it.
        const auto room =
            std::max(std::filesystem::file_size(file), std::filesystem::file_size(home.iniFile())) +
            2048;
        ::orvix::test::FileSizeLimit limit(room);
        ASSERT_TRUE(limit.ok());
        // The wait stays inside the block so that limit is still alive when the recorder runs into
        // it. Nobody clicks the record box here: the recording has to end by itself.
        ASSERT_TRUE(waitFor([&] { return !f->core().recorder.recording(); }));
    }
    // The expected message ends with the system's own text for EFBIG, the error a write gets
    // beyond the file size limit, so the reason has to be passed on and not just the fact of the
    // failure.
    const QString message = QString::fromStdString(
        std::string(kRecordFailedPrefix) + file.string() + " (" + std::strerror(EFBIG) + ")");
    // The message bar shows it too, until the next reply takes the bar; the status line keeps it.
    EXPECT_TRUE(waitFor([&] { return !bar->recordBox()->isChecked(); }));
    QSignalSpy lines(f.get(), &CMainFrame::statusLineShown);
    f->tick();
    EXPECT_TRUE(lines.back()[0].toString().endsWith("(Message : " + message + " )"));
    const std::string text = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(text.empty());
    // A line cut in the middle by the limit would leave other characters at the end of the file.
    EXPECT_TRUE(text.ends_with("\t\n")) << "whole lines only";
}

TEST_F(MainFrameTest, StatusMessageWithPercentSignIsShownUnchanged) {
    auto f = makeFrame();
    // The percent sign is followed by a backslash and more text; used as a printf format, the
    // message would come out changed.
    f->core().connection.setStatusMessage("saving : D:\\100%\\[261211_142530].rec");
    QSignalSpy lines(f.get(), &CMainFrame::statusLineShown);
    f->tick();
    EXPECT_TRUE(
        lines.back()[0].toString().endsWith("(Message : saving : D:\\100%\\[261211_142530].rec )"));
}

TEST_F(MainFrameTest, ConsoleOpensWithDashesAndShowsConsoleText) {
    auto f = makeFrame();
    f->toggleConsole();
    ASSERT_NE(f->console(), nullptr);
    EXPECT_EQ(f->console()->windowTitle(), "Orvix Console");
    EXPECT_TRUE(f->console()->text().startsWith(QString(47, '-') + "\n"));
    f->sink().console("frames: 12\n");
    // The text passes through the event loop before the console shows it, so it is awaited.
    // Closing is awaited as well, until console() returns null.
    EXPECT_TRUE(waitFor([&] { return f->console()->text().contains("frames: 12"); }));
    f->toggleConsole();
    EXPECT_TRUE(waitFor([&] { return f->console() == nullptr; }));
}

TEST_F(MainFrameTest, ShutdownLeavesNoThreadRunning) {
    // Counted before the frame exists, so threads that earlier tests left in the process belong to
    // the baseline.
    const size_t before = threadCount();
    {
        auto f = makeFrame();
        connect(*f);
        ASSERT_TRUE(waitFor([&] { return f->core().poll.totalPolls() > 10; }));
        f->close();
        // close() only begins the shutdown. The event loop has to keep running until it is
        // finished, and the slots, the port and the virtual bridge are looked at after that.
        ASSERT_TRUE(waitFor([&] { return f->shutdownFinished(); }));
        for (int slot = 0; slot < WorkerTable::kSlots; ++slot) {
            EXPECT_FALSE(f->core().workers.running(slot)) << slot;
        }
        EXPECT_FALSE(f->core().link.port().isOpen());
        EXPECT_EQ(f->virtualBridge(), nullptr);
    }
    // A finished thread can remain listed under /proc for a moment, so the count is repeated. It
    // may also fall below the baseline when an older thread ends meanwhile, hence not a test for
    // equality.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= before; }))
        << threadCount() << " threads, " << before << " before: " << threadNames();
}

} // namespace
} // namespace orvix::gui
