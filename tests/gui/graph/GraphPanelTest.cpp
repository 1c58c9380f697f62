/*
 * Drives a graph panel through live feeding, replay, export and capture, and checks what its two
 * charts hold and what lands on disk. makePanel replaces the folder, file and open dialogs with
 * lambdas, so no test waits for a user. Replay and a successful export finish through the event
 * loop: a test starts one, spins until the finished signal arrives and then looks at results. The
 * scripted host supplies the live state and the channel choice, and counts pauses and resumes.
 */
#include "gui/graph/GraphPanel.h"

#include "core/graph/XlsFormat.h"
#include "gui/graph/GraphTestSupport.h"
#include "gui/graph/MLineChartCtrl.h"
#include "gui/widgets/CEditList.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <thread>

namespace orvix::gui {
namespace {

using namespace test;

class GraphPanelTest : public ::testing::Test {
protected:
    // Graph 0 shows channels 0 and 1, graph 1 shows channel 2. The choice is made before makePanel
    // runs, so a new panel has it without a call to ApplySettings.
    GraphPanelTest() : store(home.dir / "Orvix.ini") {
        host.channels[0][0] = host.channels[0][1] = true;
        host.channels[1][2] = true;
    }

    // The lambdas capture the fixture and write to its members, so the panel must not outlive it.
    // Each test keeps the panel in a local pointer, which is gone before the fixture is torn down.
    std::unique_ptr<GraphPanel> makePanel() {
        auto p = std::make_unique<GraphPanel>(host, store);
        p->resize(900, 600);
        p->dialogs.chooseFolder = [this](QWidget*) {
            return QString::fromStdString(home.dir.string());
        };
        p->dialogs.chooseRecording = [this](QWidget*) { return recording; };
        // Returning the path accepts the offer, after which the panel passes it on to openFile.
        // The two members record both steps.
        p->dialogs.offerExported = [this](QWidget*, const QString& path) {
            offered = path;
            return path;
        };
        p->dialogs.openFile = [this](const QString& path) { opened = path; };
        return p;
    }

    // Each channel gets its own number, so a mixed-up column shows: channel 3 of values(4999) is
    // 5002.
    static graph::GraphValues values(uint32_t base) {
        graph::GraphValues v{};
        for (uint32_t i = 0; i < v.size(); ++i) {
            v[i] = base + i;
        }
        return v;
    }

    void edit(GraphPanel& p, int column, const QString& text) {
        p.settingsList()->endEdit(0, column, text);
    }

    TempHome home;
    SettingsStore store;
    TestHost host;
    // Left empty, this stands for a cancelled file choice.
    QString recording;
    QString offered;
    QString opened;
};

TEST_F(GraphPanelTest, StartsFromStoredDefaults) {
    auto p = makePanel();
    EXPECT_EQ(p->settings(), graph::GraphPanelSettings{});
    CEditList* list = p->settingsList();
    ASSERT_EQ(list->columnCount(), 8);
    EXPECT_EQ(list->horizontalHeaderItem(6)->text(), "Dot");
    EXPECT_EQ(list->cellText(0, 0), "10000");
    EXPECT_EQ(list->cellText(0, 6), "FALSE");
    EXPECT_EQ(p->chart(0)->data().limit, 10000);
    EXPECT_EQ(p->chart(0)->data().visible[1], 1);
    EXPECT_EQ(p->chart(1)->data().visible[1], 0);
    EXPECT_EQ(p->chart(1)->data().visible[2], 1);
    EXPECT_EQ(p->progressBar()->maximum(), 1000);
    EXPECT_EQ(p->openCaption(), "Open");
    EXPECT_EQ(store.GetSetting(graph::kGraphSettingKey, "absent"), "absent");
}

TEST_F(GraphPanelTest, EditsAreValidatedAppliedAndStored) {
    auto p = makePanel();
    edit(*p, graph::kColLimit, "1");
    EXPECT_EQ(p->settings().limit, 10000);
    // A refused edit still writes the key: eight fields of four hex digits, with the unchanged
    // limit 10000 as 2710 in the second and the gap 300 as 012c in the third.
    EXPECT_EQ(store.GetSetting(graph::kGraphSettingKey, ""), "00002710012cffff0000271000000001");
    edit(*p, graph::kColYgap, "0");
    EXPECT_EQ(p->settings().yGap, 300);
    edit(*p, graph::kColDot, "TRUE");
    EXPECT_EQ(p->chart(0)->data().dotsOnly, 1);
    EXPECT_EQ(p->chart(1)->data().dotsOnly, 1);
    edit(*p, graph::kColLimit, "500");
    edit(*p, graph::kColYmin, "-4");
    EXPECT_EQ(p->settings().limit, 500);
    EXPECT_EQ(p->chart(1)->data().limit, 500);
    EXPECT_EQ(p->settings().yMin, 0);
    EXPECT_EQ(p->settingsList()->cellText(0, graph::kColYmin), "-4")
        << "the cell keeps the typed text";
    // The second field is now 01f4 for 500 and the seventh is 0001 for the dots. The negative
    // minimum is stored as zero, whatever its cell shows.
    EXPECT_EQ(store.GetSetting(graph::kGraphSettingKey, ""), "000001f4012cffff0000271000010001");
}

TEST_F(GraphPanelTest, LiveSamplesReachBothGraphsAndTheProgress) {
    auto p = makePanel();
    for (uint32_t i = 0; i < 5000; ++i) {
        p->AddSample(values(i));
    }
    EXPECT_EQ(p->chart(0)->data().GetCount(), 5000u);
    EXPECT_EQ(p->chart(1)->data().GetValue(4999, 3), 5002u);
    // The bar runs to 1000 for a full limit, so 5000 of 10000 samples give 500. It is updated
    // through the event loop, unlike the counts above.
    EXPECT_TRUE(waitUntil([&] { return p->progressBar()->value() == 500; }));

    // Key Q while live: both graphs empty at their next redraw.
    host.live = true;
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get(), 30000));
    // The key goes to one chart but marks both. Samples leave a chart when it is drawn, so after
    // the single renderNow below only the first chart's count is checked.
    QTest::keyClick(p->chart(0), Qt::Key_Q);
    EXPECT_TRUE(p->chart(0)->data().clearPending());
    EXPECT_TRUE(p->chart(1)->data().clearPending());
    p->chart(0)->renderNow();
    EXPECT_EQ(p->chart(0)->data().GetCount(), 0u);
    // G is passed on to the host instead of being used up by the panel.
    QTest::keyClick(p.get(), Qt::Key_G);
    EXPECT_EQ(host.lastHotKey, Qt::Key_G);
}

// The graph feeder appends on its own thread while the panel repaints: every sample arrives.
TEST_F(GraphPanelTest, FeederThreadSamplesAreAllKept) {
    auto p = makePanel();
    host.live = true;
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get(), 30000));
    constexpr uint32_t kSamples = 6000;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (uint32_t i = 0; i < kSamples; ++i) {
            p->AddSample(values(i));
        }
        done = true;
    });
    int repaints = 0;
    // At least one pass, however quickly the feeder is done.
    do {
        // Each pass handles pending events and draws the first chart while AddSample may be
        // running on the other thread, which is the overlap this test is after.
        QCoreApplication::processEvents();
        p->chart(0)->renderNow();
        ++repaints;
    } while (!done);
    // Once the feeder is joined no more samples can come, so the last event pass and the two draws
    // below see the full set. Without the join the final count could be short.
    feeder.join();
    QCoreApplication::processEvents();
    p->chart(0)->renderNow();
    p->chart(1)->renderNow();
    // Sample i carries i on channel 0, so a lost, doubled or swapped sample fails at its own
    // index. The 6000 samples stay under the default limit of 10000, so none is trimmed.
    const auto& drawn = p->chart(0)->data().drawn();
    ASSERT_EQ(drawn.size(), kSamples);
    for (uint32_t i = 0; i < kSamples; ++i) {
        ASSERT_EQ(drawn[i][0], i);
    }
    EXPECT_EQ(p->chart(1)->data().GetCount(), kSamples);
    EXPECT_GT(repaints, 0);
}

TEST_F(GraphPanelTest, ReplayLoadsARecording) {
    auto p = makePanel();
    p->AddSample(values(1000)); // the last live sample fills slots no record reaches
    recording = QString::fromStdString(graphData("mixed.rec").string());
    QSignalSpy done(p.get(), &GraphPanel::replayFinished);
    p->Replay();
    // The caption changes inside Replay itself, while the loading completes later through the
    // event loop.
    EXPECT_EQ(p->openCaption(), "Loading");
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // Five records; the bare "#" on the last line ends none and adds no sample.
    EXPECT_EQ(done.at(0).at(0).toULongLong(), 5u);
    EXPECT_EQ(p->openCaption(), "Open");
    auto& d = p->chart(0)->data();
    ASSERT_EQ(d.GetCount(), 5u) << "the graphs were cleared before loading";
    EXPECT_EQ(d.GetValue(0, 0), 0x100u);
    // The first record does not reach slot 8, so it keeps the live sample's 1000 + 8. Clearing the
    // graphs removes that sample from the charts but not its values as a filler.
    EXPECT_EQ(d.GetValue(0, 8), 1008u);
    EXPECT_EQ(d.GetValue(4, 2), 0xab0cu);
    EXPECT_EQ(p->chart(1)->data().GetCount(), 5u);
    EXPECT_EQ(p->settings().limit, 10000);

    // Live polling: the button does nothing.
    host.live = true;
    p->Replay();
    EXPECT_EQ(d.GetCount(), 5u);
    host.live = false;

    // A cancelled choice still leaves both graphs empty.
    recording.clear();
    p->Replay();
    // The draw carries out a clear that is still pending before the count is read.
    p->chart(0)->renderNow();
    EXPECT_EQ(d.GetCount(), 0u);
    EXPECT_EQ(p->openCaption(), "Open");
}

TEST_F(GraphPanelTest, ReplayRaisesTheLimitToTheLoadedCount) {
    const fs::path rec = home.dir / "long.rec";
    {
        // The inner scope closes the file, and so flushes it, before the panel opens it for
        // replay.
        std::ofstream f(rec, std::ios::binary);
        for (int i = 0; i < 15000; ++i) {
            f << "$0102A0B0#OK\t\n";
        }
    }
    auto p = makePanel();
    p->show();
    recording = QString::fromStdString(rec.string());
    QSignalSpy done(p.get(), &GraphPanel::replayFinished);
    p->Replay();
    // Redraws while the file loads trim nothing.
    p->chart(0)->renderNow();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // With the default limit of 10000 the next draw would drop 5000 of the loaded samples. The
    // limit and the x range are raised to the count instead, which also puts the progress bar at
    // its full 1000.
    EXPECT_EQ(p->settings().limit, 15000);
    EXPECT_EQ(p->settings().xMax, 15000);
    EXPECT_EQ(p->settingsList()->cellText(0, graph::kColLimit), "15000");
    p->chart(0)->renderNow();
    EXPECT_EQ(p->chart(0)->data().GetCount(), 15000u);
    EXPECT_EQ(p->progressBar()->value(), 1000);
}

TEST_F(GraphPanelTest, ExportPausesPollingAndOffersTheFile) {
    auto p = makePanel();
    p->AddSample(values(1));
    p->AddSample(values(100));
    // The host returns this flag from pausePolling, and the panel resumes polling only when it was
    // true. Otherwise an export would switch on polling the user had left off.
    host.readChecked = true;
    QSignalSpy done(p.get(), &GraphPanel::exportFinished);
    p->Export();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    ASSERT_TRUE(done.at(0).at(1).toBool()) << done.at(0).at(2).toString().toStdString();
    const QString path = done.at(0).at(0).toString();
    EXPECT_EQ(host.pauses, 1);
    EXPECT_EQ(host.resumes, 1);
    EXPECT_EQ(offered, path);
    EXPECT_EQ(opened, path);
    const fs::path file = path.toStdString();
    // The file sits one level below the chosen folder, in a subfolder named after the date.
    EXPECT_EQ(file.parent_path().parent_path(), home.dir);
    EXPECT_EQ(file.parent_path().filename().string().size(), 7u); // "%y%m%d_"
    EXPECT_EQ(file.filename().string().size(), 19u);              // "[%y%m%d_%H%M%S].xls"
    std::string expected = graph::xlsHeaderLine();
    // One row per sample in the order they were added, with a tab after each of the 32 numbers,
    // the last included.
    for (uint32_t base : {1u, 100u}) {
        for (uint32_t i = 0; i < 32; ++i) {
            expected += std::to_string(base + i) + "\t";
        }
        expected += "\n";
    }
    EXPECT_EQ(readFile(file), expected);

    // Read off: nothing to resume.
    host.readChecked = false;
    p->Export();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(host.resumes, 1);
}

// A panel that is never painted (hidden, minimised) still holds no more than Limit samples, and
// an export writes no more than Limit rows.
TEST_F(GraphPanelTest, UnpaintedPanelHoldsAndExportsAtMostLimit) {
    auto p = makePanel();
    edit(*p, graph::kColLimit, "100");
    ASSERT_EQ(p->settings().limit, 100);
    for (uint32_t i = 0; i < 1000; ++i) {
        p->AddSample(values(i));
    }
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(p->chart(g)->data().GetCount(), 100u) << g;
        // GetCount alone could hide samples that are still held in memory, so the stored number is
        // bounded as well.
        EXPECT_LE(p->chart(g)->data().storedSamples(), 100u) << g;
    }
    QSignalSpy done(p.get(), &GraphPanel::exportFinished);
    p->Export();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    const std::string text = readFile(done.at(0).at(0).toString().toStdString());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101) << "header and 100 samples";
    // The oldest samples go first: of 0 to 999 the last hundred remain, so the first row begins
    // with 900.
    EXPECT_EQ(text.substr(graph::xlsHeaderLine().size(), 4), "900\t");
}

TEST_F(GraphPanelTest, ExportToAFolderThatCannotHoldItWritesNothing) {
    auto p = makePanel();
    // On Linux no directory can be made under /proc, not even by root, whereas a folder without
    // write permission would not stop a test run as root.
    p->dialogs.chooseFolder = [](QWidget*) { return QStringLiteral("/proc/no-such-place"); };
    QSignalSpy done(p.get(), &GraphPanel::exportFinished);
    p->Export();
    // This failure is reported before Export returns, so there is nothing to wait for.
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.at(0).at(1).toBool());
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(GraphPanelTest, CaptureWritesABottomUpBitmapOfTheCharts) {
    auto p = makePanel();
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get(), 30000));
    p->AddSample(values(5));
    QSignalSpy done(p.get(), &GraphPanel::captureFinished);
    p->Capture();
    ASSERT_EQ(done.count(), 1);
    ASSERT_TRUE(done.at(0).at(1).toBool()) << done.at(0).at(2).toString().toStdString();
    const std::string bmp = readFile(done.at(0).at(0).toString().toStdString());
    // The picture covers the smallest rectangle around both charts, so its size follows the
    // layout.
    const QRect area = p->chart(0)->geometry().united(p->chart(1)->geometry());
    const uint32_t w = static_cast<uint32_t>(area.width());
    const uint32_t h = static_cast<uint32_t>(area.height());
    // The headers take 14 + 40 = 54 bytes. Pixels are four bytes wide, so rows need no padding and
    // the size is exact.
    ASSERT_EQ(bmp.size(), 54 + w * h * 4);
    // Reads four bytes as a little-endian number. The cast to uint8_t comes first because a plain
    // char of 0x80 or more may be negative and would spread its sign over the upper bits.
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 54 + w * h * 4);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), w);
    // The height is positive, which in a bitmap means that rows are stored from the bottom up.
    EXPECT_EQ(u32(22), h);
    // Two 16-bit fields are read at once: one plane in the low half, 32 bits per pixel in the high
    // half.
    EXPECT_EQ(u32(26), 1u | (32u << 16));
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), w * h * 4);
    // Bottom row first: its first pixel is graph 2's white bottom-left corner; the top row
    // (stored last) starts with graph 1's white corner too, and graph 1's axis is black.
    EXPECT_EQ(u32(54), 0x00FFFFFFu);
    const std::size_t topRow = 54 + static_cast<std::size_t>(h - 1) * w * 4;
    EXPECT_EQ(u32(topRow), 0x00FFFFFFu);
    // Picture row 100 from the top is file row h - 1 - 100, and x = 65 lies 65 * 4 bytes into it.
    const std::size_t axisPixel = 54 + static_cast<std::size_t>(h - 1 - 100) * w * 4 + 65 * 4;
    EXPECT_EQ(u32(axisPixel), 0u);

    // A cancelled folder choice writes nothing.
    p->dialogs.chooseFolder = [](QWidget*) { return QString(); };
    p->Capture();
    // Cancelling emits no signal at all, so the count stays at that of the first capture.
    EXPECT_EQ(done.count(), 1);
}

// The export opened by a spreadsheet program as tab-separated text.
TEST_F(GraphPanelTest, ExportReadsBackInLibreOffice) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) {
        GTEST_SKIP() << "libreoffice is not installed";
    }
    auto p = makePanel();
    p->AddSample(values(7));
    // An empty answer declines the offer to open the file, since the test converts it by itself.
    p->dialogs.offerExported = [](QWidget*, const QString&) { return QString(); };
    QSignalSpy done(p.get(), &GraphPanel::exportFinished);
    p->Export();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    const fs::path xls = done.at(0).at(0).toString().toStdString();
    const fs::path out = home.dir / "csv";
    // A profile inside the temporary home keeps the run apart from the user's own office settings.
    // The file is text despite its .xls name, so the input filter is named outright: 9 is the tab
    // that separates its columns, 44 the comma for the output. The single quotes stop the shell
    // from taking the brackets in the file name as a pattern.
    const std::string cmd =
        office.toStdString() + " -env:UserInstallation=file://" + (home.dir / "lo").string() +
        " --headless --infilter=\"Text - txt - csv (StarCalc):9,34,76,1\"" +
        " --convert-to \"csv:Text - txt - csv (StarCalc):44,34,76,1\" --outdir " + out.string() +
        " '" + xls.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const fs::path csv = out / (xls.stem().string() + ".csv");
    std::istringstream lines(readFile(csv));
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    // Whether the converter quotes header texts does not matter here, so the quotes are removed
    // first.
    std::erase(header, '"');
    EXPECT_EQ(header.rfind("REL0,REL1,", 0), 0u) << header;
    EXPECT_NE(header.find("CH7,DATE,TIMER"), std::string::npos) << header;
    std::string expected;
    for (uint32_t i = 0; i < 32; ++i) {
        expected += (i ? "," : "") + std::to_string(7 + i);
    }
    // A search limited to position 0 tests for a prefix: the row must begin with 7,8 and so on up
    // to 38, and whatever follows is left open.
    EXPECT_EQ(row.rfind(expected, 0), 0u) << row;
}

} // namespace
} // namespace orvix::gui
