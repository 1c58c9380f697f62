// The register map, the I2C script window and the "Test " page, driven against the virtual
// bridge behind a real main window.
#include "core/app/AppCore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/live/CSettingDialogBar.h"
#include "gui/settings/CToolSetting.h"
#include "gui/tools/CI2CfuntionDlg.h"
#include "gui/tools/CResiterMapDialog.h"
#include "gui/tools/CTestDlg.h"
#include "gui/widgets/CEditList.h"
#include "gui/widgets/CMsgDalog.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"

#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

class RegisterToolWindows : public ::testing::Test {
protected:
    void SetUp() override {
        MainFrameOptions o;
        o.virtualBridge = true;
        o.autoTick = false;
        frame = std::make_unique<CMainFrame>(o);
        ASSERT_TRUE(showActive(frame.get()));
    }
    void connect() {
        QTest::keyClick(frame.get(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return frame->core().connection.linkConnected(); }));
    }
    void selectRows(QTableWidget* list, std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows) {
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    QAction* menuAction(const QString& text) {
        for (QAction* a : frame->menuBar()->findChildren<QAction*>()) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }
    test::TempHome home;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(RegisterToolWindows, RegisterMapReadsWritesAndPausesPolling) {
    QTest::keyClick(frame.get(), Qt::Key_R);
    auto* map = qobject_cast<CResiterMapDialog*>(frame->toolWindow(ToolKind::RegisterMap));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->windowTitle(), "Register Map");
    EXPECT_EQ(map->minimumWidth(), 356);
    EXPECT_EQ(map->maximumWidth(), 356);
    QTest::keyClick(frame.get(), Qt::Key_R); // single instance
    EXPECT_EQ(frame->toolWindow(ToolKind::RegisterMap), map);
    QTableWidget* list = map->list();
    ASSERT_EQ(list->rowCount(), 255);
    EXPECT_EQ(list->item(0x28, 0)->text(), "28");
    EXPECT_EQ(list->item(0x28, 1)->text(), "00");
    EXPECT_EQ(list->item(0x28, 3)->text(), "FW_VER");
    EXPECT_EQ(list->item(0xFE, 3)->text(), "-");
    EXPECT_EQ(map->progressColour(), 0x646464u);

    // Disconnected: no menu, but the flags and the row colours follow the selection.
    selectRows(list, {0x28, 0x29});
    EXPECT_FALSE(map->contextRequested(QPoint(10, 10), "Read"));
    EXPECT_TRUE(map->map().pending(0x28));
    EXPECT_EQ(list->item(0x28, 0)->background().color(), QColor(Qt::black));
    EXPECT_EQ(list->item(0x2A, 0)->background().color(), QColor(Qt::white));
    EXPECT_EQ(list->item(0x2B, 0)->background().color(), QColor::fromRgb(0xD2D2D2));

    connect();
    QCheckBox* read = frame->settingBar()->readBox();
    ASSERT_TRUE(read->isChecked());
    bool sawUnchecked = false;
    QObject::connect(read, &QCheckBox::toggled, [&](bool on) { sawUnchecked |= !on; });
    QTest::mouseClick(map->readSelectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return list->item(0x28, 1)->text() == "13"; }));
    EXPECT_EQ(list->item(0x28, 2)->text(), "19");
    EXPECT_EQ(list->item(0x29, 1)->text(), " 2");
    ASSERT_TRUE(waitFor([&] { return !map->map().busy() && read->isChecked(); }));
    EXPECT_TRUE(sawUnchecked);
    EXPECT_EQ(map->progressBar()->value(), 2);
    EXPECT_EQ(list->item(0x28, 0)->background().color(), QColor(Qt::white));

    // Right click, "Write": two writes, then the read-back shows the new value.
    map->askValue = [](QWidget*) { return std::optional<QString>("1f"); };
    selectRows(list, {0x10, 0x20});
    EXPECT_TRUE(map->contextRequested(QPoint(10, 10), "Write"));
    ASSERT_TRUE(waitFor([&] { return list->item(0x20, 1)->text() == "1F"; }));
    EXPECT_EQ(list->item(0x10, 2)->text(), "31");
    EXPECT_EQ(frame->virtualBridge()->target().peek(0x10), 0x1F);
    ASSERT_TRUE(waitFor([&] { return read->isChecked() && map->progressColour() == 0x646464u; }));

    // "Exit" hides; the next command replaces the hidden window with a new one.
    QTest::mouseClick(map->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(map->isVisible());
    frame->openTool(ToolKind::RegisterMap);
    EXPECT_NE(frame->toolWindow(ToolKind::RegisterMap), nullptr);
    EXPECT_TRUE(frame->toolWindow(ToolKind::RegisterMap)->isVisible());
}

// "Read All" while a read waits for its reply: the running read is stopped before the
// registers are flagged, so finishing its batch cannot clear a new flag and every register is
// read again.
TEST(RegisterMapReadAll, StopsTheRunningReadBeforeFlagging) {
    test::TempHome home;
    sim::Options o;
    o.wireDelay = false;
    o.faults.delayMs = 300; // only the first read's reply, and within the reply wait
    o.faults.delayOn = "$ZQ50,00c8,0028,ffff";
    sim::VirtualBridge bridge(o);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    GuiSink sink;
    AppCore core(sink, home.iniFile());
    core.controls.setPortName(bridge.ttyPath());
    core.controls.setDeviceName(o.device);
    core.connection.ToggleConnection();
    ASSERT_TRUE(
        waitFor([&] { return core.connection.linkConnected() && core.poll.totalPolls() > 2; }));
    const auto sent = [&](const std::string& cmd) {
        const auto log = bridge.commandLog();
        return std::count(log.begin(), log.end(), cmd);
    };

    auto map = std::make_unique<CResiterMapDialog>(core, nullptr);
    ASSERT_TRUE(showActive(map.get()));
    map->list()->selectRow(0x28);
    QTest::mouseClick(map->readSelectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sent("$ZQ50,00c8,0028,ffff,ffff,ffff#OK") == 1; }));
    QTest::mouseClick(map->readAllButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return !map->map().busy() && map->progressBar()->value() == 255 &&
               map->progressColour() == kRegisterProgressIdle;
    }));
    EXPECT_EQ(sent("$ZQ50,00c8,0028,0029,002a,002b#OK"), 1);
    for (unsigned a = 0; a < kRegisterCount; ++a) {
        EXPECT_FALSE(map->map().pending(a)) << a;
    }
    EXPECT_EQ(map->list()->item(0x28, 1)->text(), "13");
    map.reset();
    core.shutdown();
}

TEST_F(RegisterToolWindows, ScriptWindowRunsSavesOpensAndStopsOnClose) {
    QAction* entry = menuAction("I2C Funtion");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto* dlg = qobject_cast<CI2CfuntionDlg*>(frame->toolWindow(ToolKind::I2cFunction));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "I2C Funtion");
    CEditList* table = dlg->table();
    ASSERT_EQ(table->rowCount(), 100);
    ASSERT_EQ(table->columnCount(), 9);
    EXPECT_EQ(table->horizontalHeaderItem(6)->text(), "Delay(ms)");
    EXPECT_EQ(table->cellText(99, 0), "100");
    EXPECT_EQ(table->cellText(0, 8), "O");
    EXPECT_EQ(table->item(0, 8)->background().color(), QColor::fromRgb(0x00FF00));
    EXPECT_EQ(table->item(1, 2)->foreground().color(), QColor::fromRgb(0xC0C0C0));
    EXPECT_EQ(table->choiceLists()[1].size(), 8);

    I2cScript& s = dlg->script();
    s.setCell(0, kScriptCmd, "WRITE");
    s.setCell(0, kScriptSla, "C8");
    s.setCell(0, kScriptMra, "14");
    s.setCell(0, kScriptData, "77");
    s.setCell(1, kScriptCmd, "END");
    ASSERT_TRUE(waitFor([&] { return table->cellText(0, 1) == "WRITE"; }));
    EXPECT_EQ(table->item(0, kScriptSla)->background().color(), QColor::fromRgb(0x0000FF));
    EXPECT_EQ(table->item(0, kScriptLoop)->background().color(), QColor(Qt::white));

    connect();
    QTest::mouseClick(dlg->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return !dlg->runner().running() && dlg->startButton()->text() == "Start" &&
               table->cellText(1, 8) == "O";
    }));
    EXPECT_EQ(table->cellText(0, 8), "X");
    EXPECT_EQ(frame->virtualBridge()->target().peek(0x14), 0x77);

    // Save, change, open: the table comes back, markers included.
    dlg->chooseFolder = [&](QWidget*) { return QString::fromStdString(home.path().string()); };
    QTest::mouseClick(dlg->saveButton(), Qt::LeftButton);
    ASSERT_FALSE(dlg->lastSaved().isEmpty());
    s.setCell(0, kScriptCmd, "JUMP");
    dlg->chooseFile = [&](QWidget*) { return dlg->lastSaved(); };
    QTest::mouseClick(dlg->openButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return table->cellText(0, 1) == "WRITE"; }));
    EXPECT_EQ(table->cellText(1, 8), "O");

    // Closing while a long DELAY runs ends the worker and destroys the window.
    s.setCell(1, kScriptStep, "");
    s.setCell(0, kScriptStep, "O");
    s.setCell(0, kScriptCmd, "DELAY");
    s.setCell(0, kScriptDelay, "600000");
    QTest::mouseClick(dlg->startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return dlg->startButton()->text() == "Stop"; }));
    const QPointer<CI2CfuntionDlg> guard(dlg);
    dlg->close();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
}

TEST_F(RegisterToolWindows, TestPageSendsTheSelectedCommand) {
    frame->openTool(ToolKind::ToolSetting);
    auto* setting = qobject_cast<CToolSetting*>(frame->toolWindow(ToolKind::ToolSetting));
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->tabs()->tabText(1), "Test ");
    auto* page = qobject_cast<CTestDlg*>(setting->tabs()->widget(1));
    ASSERT_NE(page, nullptr);
    CEditList* list = page->list();
    ASSERT_EQ(list->rowCount(), 13);
    EXPECT_EQ(list->cellText(12, 0), "$SLASc8#");
    EXPECT_EQ(list->cellText(1, 1), "MODE_OFF");
    EXPECT_EQ(list->item(1, 0)->background().color(), QColor::fromRgb(0xDCDCDC));

    list->selectRow(2);
    EXPECT_EQ(page->commandLine()->text(), "$set_status,0007#OK");
    list->clearSelection();
    EXPECT_EQ(page->commandLine()->text(), "");
    list->selectRow(2);
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    QTest::mouseClick(page->sendButton(), Qt::LeftButton); // ignored while the first runs
    ASSERT_TRUE(waitFor([&] { return page->statusLine()->text() == "RX : +$OK#OK"; }));
    EXPECT_FALSE(frame->core().link.port().isOpen());

    page->commandLine()->setText("$ZQdevAddr,00c8#OK");
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->statusLine()->text() == "RX : $OK#OK"; }));
    EXPECT_TRUE(waitFor([&] { return frame->messageBar()->text() == "24 4F 4B 23 4F 4B "; }));
    size_t setStatus = 0;
    for (const auto& c : frame->virtualBridge()->commandLog()) {
        setStatus += c == "$set_status,0007#OK";
    }
    EXPECT_EQ(setStatus, 1u);

    QTest::mouseClick(page->consoleButton(), Qt::LeftButton);
    EXPECT_NE(frame->console(), nullptr);
}

} // namespace
} // namespace orvix::gui
