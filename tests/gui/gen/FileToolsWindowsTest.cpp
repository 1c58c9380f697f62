/*
 * Tests the file conversion window and the hex compare window by writing small input files to a
 * temporary home, pressing the real buttons and reading back the output file or the list models.
 * File choosers, error texts and the opening of results are callbacks on the windows, which the
 * tests replace so that no system dialog appears. Conversions and compares finish later than the
 * click, so the tests wait for a finished signal or for a recorded call. In the converter, control
 * passes from the input chooser to the job, then to the result chooser and last to openFile.
 */
#include "core/app/AppCore.h"
#include "gui/app/GuiSink.h"
#include "gui/app/ToolWindows.h"
#include "gui/gen/CFileFuntions.h"
#include "gui/gen/CHexCompareDlg.h"
#include "gui/widgets/CMessagePopup.h"

#include "gui/GuiTestSupport.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace orvix::gui {
namespace {

namespace fs = std::filesystem;
using test::showActive;
using test::waitFor;

// Binary mode keeps line ends as they are on disk, so the comparisons are exact to the byte. A
// file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The "Tools" menu entries open these windows: "&File Editor" modally, "HEX &Compare" modeless.
TEST(FileToolsMenu, BothWindowsAreRegistered) {
    EXPECT_NE(toolWindowFactory(ToolKind::FileEditor), nullptr);
    EXPECT_TRUE(isModalTool(ToolKind::FileEditor));
    EXPECT_NE(toolWindowFactory(ToolKind::HexCompare), nullptr);
    EXPECT_FALSE(isModalTool(ToolKind::HexCompare));
}

// Fixture for the converter. It records what the window offers, opens and reports, in call order,
// so a test can tell a success (an opened file) from a cancel (an empty offer) and a failure (an
// error text).
class FileFuntionsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dlg = std::make_unique<CFileFuntions>();
        dlg->resultChooser = [this](QWidget*, const QString& preset, const QString& filter,
                                    const QString& suffix) -> std::optional<QString> {
            offered.push_back(preset);
            EXPECT_EQ(filter, CFileFuntions::kResultFilter);
            EXPECT_EQ(suffix, "xls");
            // Acts as a user who accepts the proposed name. An empty preset means there is no
            // result to save, and the chooser then answers as if cancelled, so openFile is not
            // reached.
            return preset.isEmpty() ? std::nullopt : std::optional<QString>(preset);
        };
        dlg->openFile = [this](const QString& p) { opened.push_back(p); };
        dlg->showError = [this](const QString& t) { errors.push_back(t); };
        ASSERT_TRUE(showActive(dlg.get()));
    }
    test::TempHome home;
    std::unique_ptr<CFileFuntions> dlg;
    QStringList offered;
    QStringList opened;
    QStringList errors;
};

TEST_F(FileFuntionsWindow, ConvertsThenOffersTheResult) {
    EXPECT_EQ(dlg->windowTitle(), "File Funtions");
    const fs::path in = home.path() / "image.hex";
    // The record puts the bytes 02 33 7A at address 0x0030. Its checksum is valid: 03 + 00 + 30 +
    // 00 + 02 + 33 + 7A is 0xE2, and 0x100 - 0xE2 is 0x1E.
    std::ofstream(in, std::ios::binary) << ":0300300002337A1E\r\n:00000001FF\r\n";
    QString filterSeen;
    dlg->inputChooser = [&](QWidget*, const QString& preset, const QString& filter,
                            const QString&) -> std::optional<QString> {
        EXPECT_TRUE(preset.isEmpty());
        filterSeen = filter;
        return QString::fromStdString(in.string());
    };
    QSignalSpy done(dlg.get(), &CFileFuntions::conversionFinished);
    QTest::mouseClick(dlg->button(gen::Conversion::Asm), Qt::LeftButton);
    // Opening the result is the last step of the chain, so once it is recorded the output file,
    // the progress value and the finished signal can all be checked without further waiting.
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(filterSeen, CFileFuntions::kHexFilter);
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_EQ(dlg->progressBar()->value(), 1000);
    const QString out = opened.front();
    EXPECT_TRUE(out.startsWith(QString::fromStdString(in.string()) + "["));
    EXPECT_TRUE(out.endsWith("].asm"));
    // The address becomes a CSEG line and the three data bytes one db line each; the end record
    // adds only the closing end.
    EXPECT_EQ(slurp(out.toStdString()), "\nCSEG AT 0x0030\ndb 0x02\ndb 0x33\ndb 0x7a\n\nend\n");
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.front().at(0).toBool());

    // A recording through "Exel(Byte)".
    const fs::path rec = home.path() / "a.rec";
    std::ofstream(rec, std::ios::binary) << "$0102A0B0#OK\t\n";
    dlg->inputChooser = [&](QWidget*, const QString&, const QString& filter,
                            const QString& suffix) -> std::optional<QString> {
        EXPECT_EQ(filter, CFileFuntions::kRecFilter);
        EXPECT_EQ(suffix, "rec");
        return QString::fromStdString(rec.string());
    };
    QTest::mouseClick(dlg->button(gen::Conversion::XlsByte), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2; }));
    EXPECT_TRUE(opened.back().endsWith("].xls"));
    // Each pair of hex digits between $ and # becomes one decimal column: 01, 02, A0 and B0 give
    // 1, 2, 160 and 176.
    EXPECT_EQ(slurp(opened.back().toStdString()), graph::xlsHeaderLine() + "1\t2\t160\t176\t\n");
}

TEST_F(FileFuntionsWindow, CancelledInputStillOffersTheChooserAndFailuresShow) {
    dlg->inputChooser = [](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>();
    };
    QTest::mouseClick(dlg->button(gen::Conversion::C), Qt::LeftButton);
    // There is no wait here: with the input cancelled, the result chooser has already run by the
    // time the click returns.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered.front().isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    dlg->inputChooser = [this](QWidget*, const QString&, const QString&, const QString&) {
        // The name is valid but the file was not created, so the job itself fails. The window must
        // report this once and become usable again.
        return std::optional<QString>(QString::fromStdString((home.path() / "gone.hex").string()));
    };
    QSignalSpy done(dlg.get(), &CFileFuntions::conversionFinished);
    QTest::mouseClick(dlg->button(gen::Conversion::Asc), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    EXPECT_FALSE(done.front().at(0).toBool());
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(dlg->isEnabled());
}

// A 16-byte record at `address` holding `fill`.
std::string line16(uint32_t address, uint8_t fill, int checksumDelta = 0) {
    // Sums the length, both address bytes and the data; the record type is 00 and adds nothing.
    // The checksum is the two's complement of the low byte. For address 0x0010 and fill 0x22 the
    // sum is 0x240, so the checksum is 0xC0, and a checksumDelta of 1 makes it 0xC1. The last mask
    // turns 0x100 into 00 when the low byte is zero. The address must fit in 16 bits to print as
    // four digits.
    unsigned sum = 0x10 + (address >> 8 & 0xFF) + (address & 0xFF) + 16u * fill;
    std::string s = QString::asprintf(":10%04X00", address).toStdString();
    for (int i = 0; i < 16; ++i) {
        s += QString::asprintf("%02X", fill).toStdString();
    }
    return s + QString::asprintf("%02X\r\n", (0x100 - (sum & 0xFF) + checksumDelta) & 0xFF)
                   .toStdString();
}

class HexCompareWindow : public ::testing::Test {
protected:
    void SetUp() override {
        sink.boxPresenter = [](const QString&, MessageButtons) { return MessageAnswer::Ok; };
        core = std::make_unique<AppCore>(sink, home.iniFile());
        dlg = new CHexCompareDlg(*core);
        dlg->showMessage = [this](const QString& t) { messages.push_back(t); };
        ASSERT_TRUE(showActive(dlg));
    }
    // The window was built on the core and is deleted first. When a test has deleted it already,
    // dlg is null and nothing happens here.
    void TearDown() override {
        delete dlg.data();
        core.reset();
    }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(home.path() / name, std::ios::binary) << text;
        return home.path() / name;
    }
    // Sets both paths, presses Compare and returns the success flag carried by compareFinished; a
    // timeout also gives false. The window must be idle, because a press during a compare is
    // ignored. The spy is made before the click so that a signal sent from within it is counted
    // too.
    bool compare(const fs::path& a, const fs::path& b) {
        dlg->path1Edit()->setText(QString::fromStdString(a.string()));
        dlg->path2Edit()->setText(QString::fromStdString(b.string()));
        QSignalSpy done(dlg.data(), &CHexCompareDlg::compareFinished);
        QTest::mouseClick(dlg->compareButton(), Qt::LeftButton);
        return waitFor([&] { return done.count() == 1; }) && done.front().at(0).toBool();
    }
    QString cell(int row, int col, int role = Qt::DisplayRole) {
        auto* m = dlg->lineList()->model();
        return m->data(m->index(row, col), role).toString();
    }
    QColor background(int row, int col) {
        // Colours are read from the model, not from the screen, so painting and scrolling do not
        // matter.
        auto* m = dlg->lineList()->model();
        return m->data(m->index(row, col), Qt::BackgroundRole).value<QColor>();
    }

    test::TempHome home;
    GuiSink sink;
    std::unique_ptr<AppCore> core;
    QPointer<CHexCompareDlg> dlg;
    QStringList messages;
};

TEST_F(HexCompareWindow, ListsAndColoursTheDifferences) {
    EXPECT_EQ(dlg->windowTitle(), "HEX Compare");
    EXPECT_EQ(dlg->width(), CHexCompareDlg::kWidth);
    const std::string end = ":00000001FF\r\n";
    const fs::path a = write("a.hex", line16(0x0000, 0x11) + line16(0x0010, 0x22) + end);
    // File b differs in two ways: the record at 0x0010 has the same data but a checksum one
    // higher, and the record at 0x3C00 has no partner in file a.
    const fs::path b =
        write("b.hex", line16(0x0000, 0x11) + line16(0x0010, 0x22, 1) + line16(0x3C00, 0x55) + end);
    ASSERT_TRUE(compare(a, b));
    auto* lines = dlg->lineList()->model();
    auto* results = dlg->resultList()->model();
    // A 16-byte record has 21 byte pairs, so columns 0 to 20 belong to file 1, column 21 holds the
    // mark and columns 22 to 42 belong to file 2. The four rows are the equal record, the
    // checksum-only one, the one only in file 2 and the end record.
    ASSERT_EQ(lines->columnCount(), 43);
    ASSERT_EQ(lines->rowCount(), 4);
    EXPECT_EQ(lines->headerData(20, Qt::Horizontal).toString(), "20");
    EXPECT_EQ(lines->headerData(21, Qt::Horizontal).toString(), "=");
    EXPECT_EQ(cell(0, 21), "O");
    EXPECT_EQ(background(0, 21), QColor(Qt::blue));
    EXPECT_EQ(cell(1, 21), "X");
    EXPECT_EQ(background(1, 21), QColor(Qt::red));
    // Only the checksum cells are marked on the checksum-only line; rows are shaded.
    EXPECT_EQ(background(1, 20), kDiffCell);
    EXPECT_EQ(background(1, 42), kDiffCell);
    EXPECT_EQ(background(1, 19), kShadeOdd);
    EXPECT_EQ(background(0, 19), QColor(Qt::white));
    // The line only in file 2: file 1's columns empty, its address from file 2.
    EXPECT_EQ(cell(2, 0), "");
    EXPECT_EQ(cell(2, 22), "10");
    ASSERT_EQ(results->rowCount(), 2);
    EXPECT_EQ(results->data(results->index(1, 0)).toString(), "0002");
    EXPECT_EQ(results->data(results->index(1, 1)).toString(), "0002");
    // The second result stands for row 2 of the line list, the record at 0x3C00.
    EXPECT_EQ(results->data(results->index(1, 2)).toString(), "0x3C00");

    // A result row selects its line; Up and Down walk the results.
    dlg->resultList()->selectRow(1);
    QTest::mouseClick(dlg->resultList()->viewport(), Qt::LeftButton, {},
                      dlg->resultList()->visualRect(results->index(0, 0)).center());
    EXPECT_EQ(dlg->lineList()->currentIndex().row(), 1);
    // The mark of the selected line turns from red to green.
    EXPECT_EQ(background(1, 21), QColor(Qt::green));
    dlg->lineList()->setFocus();
    QTest::keyClick(dlg->lineList(), Qt::Key_Down);
    EXPECT_EQ(dlg->lineList()->currentIndex().row(), 2);
    QTest::keyClick(dlg->lineList(), Qt::Key_Up);
    EXPECT_EQ(dlg->lineList()->currentIndex().row(), 1);

    // "!=" drops the equal lines and the checksum-only one.
    dlg->differingOnlyBox()->setChecked(true);
    ASSERT_TRUE(compare(a, b));
    // Only the record at 0x3C00 is left. The filter is checked through a second compare, which
    // replaces the rows of the first.
    EXPECT_EQ(lines->rowCount(), 1);
    EXPECT_EQ(results->rowCount(), 1);

    // Enter and Escape are swallowed.
    QTest::keyClick(dlg, Qt::Key_Escape);
    QTest::keyClick(dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(HexCompareWindow, MissingFilesAndTheOpenButtons) {
    // A lone end record is enough for a file that opens, so each compare below fails only because
    // of the missing one, and the message must name the right side.
    const fs::path a = write("a.hex", ":00000001FF\n");
    EXPECT_FALSE(compare(home.path() / "none.hex", a));
    EXPECT_FALSE(compare(a, home.path() / "none.hex"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "File Open Error!\nCannot find \" HEX 1\"");
    EXPECT_EQ(messages[1], "File Open Error!\nCannot find \" HEX 2\"");

    QString startSeen;
    dlg->fileChooser = [&](QWidget*, const QString& start, const QString& filter) {
        startSeen = start;
        EXPECT_EQ(filter, CHexCompareDlg::kFilter);
        return std::optional<QString>(QString::fromStdString(a.string()));
    };
    // Neither the folder nor the file exists, so the chooser is expected to start in the closest
    // folder above that does, the temporary home.
    dlg->path2Edit()->setText(QString::fromStdString((home.path() / "gone" / "x.hex").string()));
    QTest::mouseClick(dlg->open2Button(), Qt::LeftButton);
    EXPECT_EQ(startSeen.toStdString(), home.path().string());
    EXPECT_EQ(dlg->path2Edit()->text().toStdString(), a.string());
}

TEST_F(HexCompareWindow, ClosingDuringACompareEndsTheWorker) {
    std::string big;
    // A line is 45 characters, so about 186,000 lines are needed to pass 8 MiB, enough to keep the
    // worker busy while the test looks. The mask wraps the address to 0 after 4096 lines, which
    // keeps it at the four digits line16 can print.
    for (uint32_t addr = 0; big.size() < 8u * 1024 * 1024; addr = (addr + 16) & 0xFFFF) {
        big += line16(addr, static_cast<uint8_t>(addr >> 4));
    }
    const fs::path a = write("big.hex", big);
    dlg->path1Edit()->setText(QString::fromStdString(a.string()));
    dlg->path2Edit()->setText(QString::fromStdString(a.string()));
    QTest::mouseClick(dlg->compareButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->busy());
    ASSERT_NE(dlg->popup(), nullptr);
    QTest::mouseClick(dlg->compareButton(), Qt::LeftButton); // ignored while busy
    // Deletes the window while its worker runs. workerActive can still be asked afterwards because
    // it is static and needs no window; the wait gives the worker time to notice and end.
    delete dlg.data();
    EXPECT_TRUE(waitFor([] { return !CHexCompareDlg::workerActive(); }));
}

} // namespace
} // namespace orvix::gui
