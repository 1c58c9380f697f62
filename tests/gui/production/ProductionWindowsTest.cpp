// The production records the windows leave: the HEX write window's serial field (typed or
// scanned, Enter with "Auto Run"), the question before a unit already recorded as PASS is
// programmed again, the pending notice, the ISP window's CON judgement, and the Production Log
// window behind a real main window following a run. Runs go to the virtual bridge; records go
// to a real SQLite file in the test's own settings folder.
#include "core/app/AppCore.h"
#include "core/flash/FlashImage.h"
#include "core/flash/IspFunctionFlow.h"
#include "core/production/ProductionLog.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/flash/HexWriteDlg.h"
#include "gui/flash/IspDlg.h"
#include "gui/production/ProductionLogDlg.h"
#include "gui/production/StationLog.h"
#include "integration/flash_peer.h"

#include "gui/GuiTestSupport.h"

#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace orvix::gui {
namespace {

using production::Operation;
using production::ProductionLog;
using production::ProductionRecord;
using test::showActive;
using test::waitFor;

constexpr std::chrono::milliseconds kFlushLimit{30000};

// ORVIX_DB would send the records elsewhere than the test's own folder.
class NoDbOverride {
public:
    NoDbOverride() {
        if (const char* v = std::getenv(production::kDbEnvVar)) {
            old_ = v;
            unsetenv(production::kDbEnvVar);
        }
    }
    ~NoDbOverride() {
        if (!old_.empty()) {
            setenv(production::kDbEnvVar, old_.c_str(), 1);
        }
    }

private:
    std::string old_;
};

std::string writeHex(const std::filesystem::path& folder) {
    auto img = std::make_unique<FlashImage>();
    for (uint32_t a = 0; a <= 0x3F; ++a) {
        img->bytes[a] = static_cast<uint8_t>(a + 5);
    }
    const auto path = folder / "fw.hex";
    EXPECT_TRUE(WriteImageHex(*img, path));
    return path.string();
}

std::vector<ProductionRecord> latest(ProductionLog& log) {
    EXPECT_TRUE(log.flush(kFlushLimit)) << log.statusText();
    auto answer = log.latest({}, 100);
    EXPECT_TRUE(answer.ok()) << answer.error;
    return answer.value;
}

class ProductionWindows : public ::testing::Test {
protected:
    void SetUp() override {
        sink.boxPresenter = [this](const QString& text, MessageButtons) {
            boxes.push_back(text.toStdString());
            return answer;
        };
        core = std::make_unique<AppCore>(sink, home.iniFile());
        peer = std::make_unique<orvix::test::FlashPeer>("ZQ710");
        ASSERT_TRUE(peer->start()) << peer->error();
        core->controls.setPortName(peer->path());
        core->controls.setDeviceName("KV2");
        core->settings.chipModelIndex = *chipModelIndex("ZQ710");
        SettingsStore(home.iniFile()).PutSetting("HexWriteSetting", "0000" + writeHex(home.path()));
    }
    void TearDown() override {
        delete hex.data();
        delete isp.data();
        core.reset();
    }
    std::shared_ptr<ProductionLog> openLog(const std::filesystem::path& file) {
        return std::make_shared<ProductionLog>(
            production::ProductionLogConfig{file, "", "station-7"});
    }
    CHexWriteDlg* openHexWrite(std::shared_ptr<ProductionLog> log) {
        hex = new CHexWriteDlg(*core, sink, [] {});
        hex->setProductionLog(std::move(log));
        EXPECT_TRUE(showActive(hex));
        return hex;
    }
    // What a barcode scanner does: the characters, then Enter.
    void scan(const QString& serial) {
        hex->serialEdit()->setFocus();
        QTest::keyClicks(hex->serialEdit(), serial);
        QTest::keyClick(hex->serialEdit(), Qt::Key_Return);
    }

    NoDbOverride noDb;
    test::TempHome home;
    GuiSink sink;
    std::vector<std::string> boxes;
    MessageAnswer answer = MessageAnswer::No;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<orvix::test::FlashPeer> peer;
    QPointer<CHexWriteDlg> hex;
    QPointer<CIspDlg> isp;
};

TEST_F(ProductionWindows, WriteRecordsTheTypedSerialAndReadiesTheFieldForTheNextUnit) {
    const auto log = openLog(home.path() / "production.db");
    CHexWriteDlg* d = openHexWrite(log);
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    // Quotes and a semicolon reach the database as they were typed.
    const QString serial = QStringLiteral("SN-0001'; DROP TABLE x;--\"");
    QTest::keyClicks(d->serialEdit(), serial);
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(d->resultLabel()->text(), "Write PASS");
    EXPECT_TRUE(d->serialEdit()->text().isEmpty());
    EXPECT_TRUE(d->serialEdit()->hasFocus());
    EXPECT_TRUE(d->pendingLabel()->isHidden()) << d->pendingLabel()->text().toStdString();

    const auto records = latest(*log);
    ASSERT_EQ(records.size(), 1u);
    const ProductionRecord& r = records.front();
    EXPECT_EQ(r.serial, serial.toStdString());
    EXPECT_TRUE(r.pass);
    EXPECT_EQ(r.operation, Operation::Write);
    EXPECT_EQ(r.chip, "ZQ710");
    EXPECT_EQ(r.station, "station-7");
    EXPECT_EQ(r.imageFile, "fw.hex");

    // The next unit without a serial number: its record has none.
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    const auto two = latest(*log);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(two.front().serial.has_value());
}

TEST_F(ProductionWindows, EnterStartsTheWriteOnlyWithAutoRun) {
    const auto log = openLog(home.path() / "production.db");
    CHexWriteDlg* d = openHexWrite(log);
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    // A serial number with a W in it types the W: the W key writes only outside the field.
    ASSERT_FALSE(d->autoRunBox()->isChecked());
    scan("UNIT-W1");
    EXPECT_FALSE(d->tool().busy());
    EXPECT_EQ(d->serialEdit()->text(), "UNIT-W1");
    EXPECT_TRUE(d->isVisible()); // Enter does not close the window either
    EXPECT_TRUE(peer->commands().empty());

    d->serialEdit()->clear();
    QTest::mouseClick(d->autoRunBox(), Qt::LeftButton);
    scan("UNIT-W2");
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(d->resultLabel()->text(), "Write PASS");
    const auto records = latest(*log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().serial, std::string("UNIT-W2"));
}

TEST_F(ProductionWindows, AUnitScannedWhileARunGoesOnStaysForTheNextRun) {
    // Slow replies keep the run going while the next unit is scanned.
    peer = std::make_unique<orvix::test::FlashPeer>("ZQ710", "delay=50");
    ASSERT_TRUE(peer->start()) << peer->error();
    core->controls.setPortName(peer->path());
    const auto log = openLog(home.path() / "production.db");
    CHexWriteDlg* d = openHexWrite(log);
    QTest::mouseClick(d->autoRunBox(), Qt::LeftButton);
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    scan("FIRST");
    ASSERT_TRUE(waitFor([&] { return d->tool().busy(); }));
    d->serialEdit()->clear();
    scan("SECOND"); // refused while the first runs, kept in the field
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(d->serialEdit()->text(), "SECOND");
    QTest::keyClick(d->serialEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    const auto records = latest(*log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].serial, std::string("SECOND"));
    EXPECT_EQ(records[1].serial, std::string("FIRST"));
}

TEST_F(ProductionWindows, ASerialAlreadyPassedIsAskedAboutBeforeItIsProgrammedAgain) {
    const auto log = openLog(home.path() / "production.db");
    ProductionRecord done;
    production::stampNow(done);
    done.chip = "ZQ710";
    done.serial = "SN-42";
    done.pass = true;
    log->submit(done);
    ASSERT_TRUE(log->flush(kFlushLimit)) << log->statusText();

    CHexWriteDlg* d = openHexWrite(log);
    QTest::mouseClick(d->autoRunBox(), Qt::LeftButton);
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    const std::string question = "Serial SN-42 is already recorded as PASS.\nProgram it again?";

    // No: nothing runs, and the field is ready for the next unit.
    answer = MessageAnswer::No;
    scan("SN-42");
    ASSERT_TRUE(waitFor([&] { return !boxes.empty() && d->serialEdit()->text().isEmpty(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{question});
    EXPECT_FALSE(d->tool().busy());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(peer->commands().empty());

    // A unit never passed is not asked about; Yes programs the repeat.
    answer = MessageAnswer::Yes;
    scan("SN-43");
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    scan("SN-42");
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    EXPECT_EQ(boxes, (std::vector<std::string>{question, question}));
    const auto records = latest(*log);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].serial, std::string("SN-42"));
    EXPECT_EQ(records[1].serial, std::string("SN-43"));
}

TEST_F(ProductionWindows, ADatabaseThatCannotBeWrittenLeavesTheResultAndSaysTheRecordIsPending) {
    const auto file = home.path() / "broken.db";
    std::ofstream(file) << std::string(4096, 'x'); // not a database
    const auto log = openLog(file);
    CHexWriteDlg* d = openHexWrite(log);
    QSignalSpy finished(d, &CHexWriteDlg::jobFinished);
    QTest::keyClicks(d->serialEdit(), "SN-9");
    QTest::mouseClick(d->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1 && d->pendingLabel()->isVisible(); }));
    EXPECT_EQ(d->resultLabel()->text(), "Write PASS");
    EXPECT_EQ(d->statusEdit()->text(), "Write code success !");
    EXPECT_EQ(d->pendingLabel()->text().toStdString(), log->statusText());
    EXPECT_GE(log->pendingCount(), 1u);
}

TEST_F(ProductionWindows, ConReadRecordsItsJudgementWithTheSerial) {
    const auto log = openLog(home.path() / "production.db");
    isp = new CIspDlg(*core, sink, [] {});
    isp->setProductionLog(log);
    ASSERT_TRUE(showActive(isp));
    QSignalSpy finished(isp.data(), &CIspDlg::jobFinished);
    QTest::keyClicks(isp->serialEdit(), "BOARD-3");
    QTest::mouseClick(isp->conReadButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    const auto records = latest(*log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().operation, Operation::ConJudge);
    EXPECT_EQ(records.front().serial, std::string("BOARD-3"));
    EXPECT_EQ(records.front().chip, "ZQ710");
}

TEST_F(ProductionWindows, TheSettingsRowKeepsNoPasswordAndReopensTheLog) {
    StationLog station(core->store, nullptr);
    auto window = std::make_unique<CProductionLogDlg>(station, core->store);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(showActive(window.get()));
    const auto stored = [&](const char* key) {
        return SettingsStore(home.iniFile()).GetSetting(key, "<absent>");
    };
    for (const char* db :
         {"host=/tmp dbname=line password=s3cret", "postgresql://op:s3cret@db.local/line"}) {
        window->databaseEdit()->setText(db);
        QTest::mouseClick(window->applyButton(), Qt::LeftButton);
        EXPECT_EQ(window->whereLabel()->text().toStdString(),
                  "A database password is not kept in the settings: give it in ~/.pgpass (or "
                  "PGPASSFILE).")
            << db;
        EXPECT_EQ(stored("ProductionDb"), "<absent>") << db;
    }

    const auto file = home.path() / "line.db";
    window->databaseEdit()->setText(QString::fromStdString(file.string()));
    window->stationNameEdit()->setText("LINE-A");
    QTest::mouseClick(window->applyButton(), Qt::LeftButton);
    EXPECT_EQ(stored("ProductionDb"), file.string());
    EXPECT_EQ(stored("ProductionStation"), "LINE-A");
    EXPECT_EQ(station.log()->config().localPath, file);
    EXPECT_EQ(station.log()->config().station, "LINE-A");
    window.reset();
}

// Behind a real main window: the menu opens the Production Log, which follows the HEX write
// window's runs through the main window's one log.
TEST(ProductionLogWindow, ShowsTheNewRecordAndTheDaysCounts) {
    NoDbOverride noDb;
    test::TempHome home;
    MainFrameOptions o;
    o.virtualBridge = true;
    o.autoTick = false;
    auto frame = std::make_unique<CMainFrame>(o);
    ASSERT_TRUE(showActive(frame.get()));
    std::vector<std::string> boxes;
    frame->sink().boxPresenter = [&](const QString& text, MessageButtons) {
        boxes.push_back(text.toStdString());
        return MessageAnswer::Ok;
    };
    frame->core().settings.chipModelIndex = *chipModelIndex("ZQ710");
    frame->core().store.PutSetting("HexWriteSetting", "0000" + writeHex(home.path()));

    QAction* entry = nullptr;
    for (QAction* menu : frame->menuBar()->actions()) {
        if (menu->text() == "&Tools" && menu->menu() != nullptr) {
            for (QAction* a : menu->menu()->actions()) {
                entry = a->text() == "&Production Log" ? a : entry;
            }
        }
    }
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    QPointer<CProductionLogDlg> logDlg =
        qobject_cast<CProductionLogDlg*>(frame->toolWindow(ToolKind::ProductionLog));
    ASSERT_FALSE(logDlg.isNull());
    EXPECT_EQ(logDlg->windowTitle(), "Production Log");
    ASSERT_TRUE(waitFor([&] { return !logDlg->countsLabel()->text().isEmpty(); }));
    EXPECT_EQ(logDlg->table()->rowCount(), 0);

    QPointer<CHexWriteDlg> hex = qobject_cast<CHexWriteDlg*>(frame->openTool(ToolKind::HexWrite));
    ASSERT_FALSE(hex.isNull());
    QSignalSpy finished(hex.data(), &CHexWriteDlg::jobFinished);
    QTest::keyClicks(hex->serialEdit(), "LINE-1");
    QTest::mouseClick(hex->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(hex->resultLabel()->text(), "Write PASS") << (boxes.empty() ? "" : boxes.back());

    // No refresh asked for: the log's notice brings the record in.
    ASSERT_TRUE(waitFor([&] { return logDlg->table()->rowCount() == 1; }));
    const auto cell = [&](int c) { return logDlg->table()->item(0, c)->text(); };
    EXPECT_EQ(cell(CProductionLogDlg::ColSerial), "LINE-1");
    EXPECT_EQ(cell(CProductionLogDlg::ColResult), "PASS");
    EXPECT_EQ(cell(CProductionLogDlg::ColOperation), "write");
    EXPECT_EQ(cell(CProductionLogDlg::ColChip), "ZQ710");
    EXPECT_TRUE(waitFor([&] {
        return logDlg->countsLabel()->text() ==
               "Today: 1 units, 1 PASS, 0 FAIL, first-pass yield 100.0 %";
    })) << logDlg->countsLabel()->text().toStdString();
    ASSERT_EQ(logDlg->chart()->bars().size(), 1u);
    EXPECT_DOUBLE_EQ(logDlg->chart()->bars().front().yield, 1.0);

    // Filters: the result and a part of the serial number.
    const struct {
        int result;
        QString serial;
        int rows;
    } cases[] = {{2, "", 0}, {1, "", 1}, {0, "NE-", 1}, {0, "OTHER", 0}};
    for (const auto& c : cases) {
        logDlg->serialFilter()->setText(c.serial);
        logDlg->resultFilter()->setCurrentIndex(c.result);
        EXPECT_TRUE(waitFor([&] {
            return !logDlg->asking() && logDlg->table()->rowCount() == c.rows;
        })) << "result "
            << c.result << " serial " << c.serial.toStdString();
    }
}

} // namespace
} // namespace orvix::gui
