// The "Hex Generator" and "OGM Generator" windows behind a real main window, the target writes
// against the virtual bridge.
#include "core/app/AppCore.h"
#include "core/gen/ConfigGenerator.h"
#include "core/gen/ConfigOgm.h"
#include "core/settings/SettingsStore.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/GuiSink.h"
#include "gui/gen/CHexGenerator.h"
#include "gui/gen/CMakeSrcDialog.h"
#include "gui/widgets/CEditList.h"
#include "gui/widgets/CMessagePopup.h"
#include "sim/VirtualBridge.h"

#include "gui/GuiTestSupport.h"

#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace orvix::gui {
namespace {

namespace fs = std::filesystem;
using test::showActive;
using test::waitFor;

// Reads the bytes untranslated, so the tests can compare line ends exactly. A file that can't be
// opened gives an empty string, which then fails the caller's text checks.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every template is a short text naming its id.
std::span<const unsigned char> fakeTemplate(std::string_view, int id) {
    // The returned span points into a string held by this static map. Map nodes stay where they
    // are when further ids are added, so earlier spans remain valid. The first argument is
    // ignored: id 195 gives "template 195\n" whatever name is asked for.
    static std::map<int, std::string> texts;
    const std::string& t =
        texts.try_emplace(id, "template " + std::to_string(id) + "\n").first->second;
    return {reinterpret_cast<const unsigned char*>(t.data()), t.size()};
}

// Fixture for the generator tests. The main window runs on the virtual bridge, and the generator's
// dialogs are replaced by callbacks that record what was shown or asked and answer from the
// members below.
class GeneratorWindows : public ::testing::Test {
protected:
    void SetUp() override {
        MainFrameOptions o;
        o.virtualBridge = true;
        o.autoTick = false;
        frame = std::make_unique<CMainFrame>(o);
        ASSERT_TRUE(showActive(frame.get()));
    }
    // The callbacks set in openGenerator() write to messages and chooserCalls. Those members are
    // declared after frame and would be destroyed before it, so the window is taken down here
    // while they still exist.
    void TearDown() override { frame.reset(); }

    // Searches the menu bar's actions at any depth. The text must match exactly, the ampersand of
    // the shortcut included; without a match the result is null.
    QAction* menuAction(const QString& text) {
        for (QAction* a : frame->menuBar()->findChildren<QAction*>()) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }
    // Opens the generator from its menu entry, its choosers and messages answered here.
    CHexGenerator* openGenerator() {
        QAction* entry = menuAction("&HEX / Source");
        EXPECT_NE(entry, nullptr);
        if (entry == nullptr) {
            return nullptr;
        }
        // The callbacks are set after this trigger, so they cover what the window does once it is
        // open. A newly created window has none of them yet, which is why the tests reopen through
        // this helper and not through the bare menu entry.
        entry->trigger();
        auto* g = qobject_cast<CHexGenerator*>(frame->toolWindow(ToolKind::HexSource));
        if (g != nullptr) {
            g->showMessage = [this](const QString& t) { messages << t; };
            g->folderChooser = [this](QWidget*, const QString& title) {
                EXPECT_EQ(title, "Select Folder Name");
                return std::optional<QString>(QString::fromStdString(home.path().string()));
            };
            // Notes the request as "filter|suffix" and answers with nextFile. An empty nextFile
            // stands for a user who cancels.
            g->fileChooser = [this](QWidget*, const QString& filter, const QString& suffix,
                                    const QString&) -> std::optional<QString> {
                chooserCalls << filter + "|" + suffix;
                if (!nextFile) {
                    return std::nullopt;
                }
                return QString::fromStdString(nextFile->string());
            };
            g->resources = fakeTemplate;
            // Editors close when the focus moves: the window must be the active one.
            EXPECT_TRUE(showActive(g));
        }
        return g;
    }
    // Return in the main window starts the connection, and the link comes up some time later. The
    // ASSERT leaves just this helper; the calling test goes on after a failure.
    void connect() {
        QTest::keyClick(frame.get(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return frame->core().connection.linkConnected(); }));
    }
    // Runs the button's worker operation to its end.
    static bool runOperation(CHexGenerator* g, CHexGenerator::Button b) {
        // The spy is set up before the click so that an operation which finishes at once is still
        // counted.
        QSignalSpy done(g, &CHexGenerator::operationFinished);
        QTest::mouseClick(g->button(b), Qt::LeftButton);
        // True when the operation has finished once and its worker is no longer active, so the
        // caller can start the next operation straight away.
        return waitFor([&] { return done.count() == 1; }) && !CHexGenerator::workerActive();
    }
    // Picks an entry by its text in column 1 of the row. An unknown text gives index -1 and stops
    // here with that text in the failure output.
    static void choose(CEditList* list, int row, const QString& text) {
        ASSERT_TRUE(showActive(list->window())); // a closed drop-down may leave no window active
        list->editCell(row, 1);
        auto* combo = qobject_cast<CComboItem*>(list->activeEditor());
        ASSERT_NE(combo, nullptr);
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        combo->hidePopup();
        ASSERT_TRUE(waitFor([&] { return list->cellText(row, 1) == text; }));
        // The new text can show before the editor is gone. Without this second wait a following
        // edit could pick up the old editor through activeEditor().
        ASSERT_TRUE(waitFor([&] { return list->activeEditor() == nullptr; }));
    }
    // Types into a plain text cell and commits with Return. The cell must then show exactly the
    // typed text, which holds for bad input too: "abc" is accepted here and refused later by
    // Apply.
    static void type(CEditList* list, int row, int column, const QString& text) {
        ASSERT_TRUE(showActive(list->window()));
        list->editCell(row, column);
        auto* edit = qobject_cast<CEditItem*>(list->activeEditor());
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return list->cellText(row, column) == text; }));
        ASSERT_TRUE(waitFor([&] { return list->activeEditor() == nullptr; }));
    }
    // The first HEX list row at `addr`.
    static int hexRow(CEditList* hex, const QString& addr) {
        for (int r = 0; r < hex->rowCount(); ++r) {
            if (hex->cellText(r, 1) == addr) {
                return r;
            }
        }
        return -1;
    }
    // The cell must have an item; item() gives null for one without, and that is not checked here.
    static QColor textColour(CEditList* list, int row, int column) {
        return list->item(row, column)->foreground().color();
    }

    test::TempHome home;
    std::unique_ptr<CMainFrame> frame;
    QStringList messages;
    QStringList chooserCalls;
    std::optional<fs::path> nextFile;
};

TEST_F(GeneratorWindows, MenuOpensOneInstanceOfEach) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->windowTitle(), "Hex Generator");
    // A second trigger must give back the same window, not a new one.
    menuAction("&HEX / Source")->trigger();
    EXPECT_EQ(frame->toolWindow(ToolKind::HexSource), g);

    menuAction("&OGM")->trigger();
    auto* ogm = qobject_cast<CMakeSrcDialog*>(frame->toolWindow(ToolKind::Ogm));
    ASSERT_NE(ogm, nullptr);
    EXPECT_EQ(ogm->windowTitle(), "OGM Generator");
    EXPECT_EQ(ogm->slaveField()->text(), "C8");
    // "Exit" hides; the next command replaces the hidden dialog.
    QTest::mouseClick(ogm->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(ogm->isVisible());
    menuAction("&OGM")->trigger();
    EXPECT_TRUE(frame->toolWindow(ToolKind::Ogm)->isVisible());

    // Enter and Escape neither close the generator nor press a button.
    QTest::keyClick(g, Qt::Key_Escape);
    QTest::keyClick(g, Qt::Key_Return);
    EXPECT_TRUE(g->isVisible());
    // "Exit" destroys it and frees the main window's instance.
    QPointer<CHexGenerator> gone = g;
    QTest::mouseClick(g->button(CHexGenerator::Exit), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(frame->toolWindow(ToolKind::HexSource), nullptr);
}

TEST_F(GeneratorWindows, ListsShowTheItemsAndApplyFillsTheRecords) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    CEditList* items = g->itemList();
    CEditList* touch = g->touchList();
    CEditList* led = g->ledList();
    CEditList* hex = g->hexList();
    ASSERT_EQ(items->rowCount(), 17);
    ASSERT_EQ(touch->rowCount(), 8);
    ASSERT_EQ(led->rowCount(), 8);
    EXPECT_EQ(items->horizontalHeaderItem(4)->text(), "Comment");
    EXPECT_EQ(items->columnWidth(0), 135);
    EXPECT_EQ(hex->horizontalHeaderItem(4)->text(), "checsum");
    EXPECT_EQ(hex->columnWidth(0), 45);
    EXPECT_EQ(hex->columnWidth(3), hex->width() - 197); // "data" takes the rest
    EXPECT_EQ(items->columnWidth(4), items->width() - 299);
    EXPECT_EQ(items->cellText(4, 0), "TSENCT_VAL_MODE_0");
    EXPECT_EQ(items->cellText(4, 1), "100");
    EXPECT_EQ(items->cellText(4, 2), "0x3C04");
    EXPECT_EQ(items->cellText(4, 3), "0x00A5");
    EXPECT_EQ(items->cellText(4, 4), "Sensing Count");
    EXPECT_EQ(touch->cellText(5, 0), "TS_CH5");
    EXPECT_EQ(touch->cellText(5, 1), "T S_5");
    EXPECT_EQ(touch->cellText(5, 3), "0x0055");
    EXPECT_EQ(led->cellText(2, 2), "0x3C2A");
    EXPECT_TRUE(items->item(2, 2)->textAlignment() & Qt::AlignHCenter);
    // Odd rows are shaded grey and even rows are white, counted from row 0.
    EXPECT_EQ(items->item(1, 0)->background().color(), QColor::fromRgb(0xDCDCDC));
    EXPECT_EQ(items->item(2, 0)->background().color(), QColor(Qt::white));
    EXPECT_EQ(textColour(items, 0, 1), QColor(Qt::blue));
    // Drop-down cells offer their rows' choices.
    items->editCell(3, 1);
    auto* combo = qobject_cast<CComboItem*>(items->activeEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 7);
    EXPECT_EQ(combo->itemText(0), "TS1R_");
    EXPECT_EQ(combo->currentText(), "TS2R_");
    // The editor has to be closed before the test goes on, or it would still be active when the
    // next cell is opened.
    combo->hidePopup();
    ASSERT_TRUE(waitFor([&] { return items->activeEditor() == nullptr; }));

    // The template image with the blank configuration area in front of its end record.
    const int r = hexRow(hex, "3C00");
    ASSERT_GE(r, 0);
    EXPECT_EQ(hex->cellText(r, 3), QString(32, 'F'));
    EXPECT_EQ(hex->cellText(r, 4), "C4");
    EXPECT_EQ(hex->cellText(r + 63, 1), "3FF0");
    EXPECT_EQ(hex->cellText(r + 63, 4), "D1");
    EXPECT_EQ(hex->cellText(hex->rowCount() - 1, 2), "01");
    EXPECT_EQ(textColour(hex, r, 3), QColor(Qt::red));
    EXPECT_EQ(textColour(hex, r, 1), QColor(Qt::black));
    EXPECT_EQ(textColour(hex, 0, 3), QColor(Qt::black));

    QTest::mouseClick(g->button(CHexGenerator::Apply), Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty());
    // Expected records after Apply with the default cells, as offsets from row r. Values of two
    // bytes are stored high byte first: 100 is 0064 in the first record, and the eight channel
    // maxima of 300 are 012C in the second. The third holds the touch ports followed by the LED
    // ports, and unused bytes stay FF.
    const struct {
        int offset;
        QString data;
        QString checksum;
    } records[] = {
        {0, "080807020064C80000" + QString(14, 'F'), "76"},
        {1, QString("012C").repeated(8), "3C"},
        {2, "00010203040506070001020304050607", "5C"},
        {3, "AA" + QString(30, 'F'), "E9"},
        {4, QString(32, 'F'), "84"},
    };
    for (const auto& rec : records) {
        EXPECT_EQ(hex->cellText(r + rec.offset, 3), rec.data) << rec.offset;
        EXPECT_EQ(hex->cellText(r + rec.offset, 4), rec.checksum) << rec.offset;
    }

    // The channel counts colour the port cells: used ports red, the others blue.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(textColour(touch, i, 1), QColor(Qt::red)) << i;
    }
    // Row 0 sets how many touch ports are in use and row 1 does the same for the LEDs. With 4 and
    // 0, touch rows 0 to 3 stay red, touch rows 4 to 7 turn blue, and so do all LED rows.
    choose(items, 0, "4");
    choose(items, 1, "0");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(textColour(touch, i, 1), i < 4 ? QColor(Qt::red) : QColor(Qt::blue)) << i;
        EXPECT_EQ(textColour(led, i, 1), QColor(Qt::blue)) << i;
    }
    // The name stays whole after an edit of its row: it is the item's key.
    choose(items, 2, "10");
    EXPECT_EQ(items->cellText(2, 0), "SENSING_ADD_CNT_MAX");
    choose(touch, 5, "T S_NONE");
    type(items, 4, 1, "1000");
    QTest::mouseClick(g->button(CHexGenerator::Apply), Qt::LeftButton);
    // The edits in record order: 4 channels (04), no LEDs (00), 10 (0A), the untouched 02, then
    // 1000 = 0x03E8 as 03E8.
    EXPECT_EQ(hex->cellText(r, 3).left(18), "04000A0203E8C80000");
    // A port set to "T S_NONE" is stored as FF. Byte 4 still holds its port number although the
    // channel count is 4, so Apply writes the ports beyond the count as well.
    EXPECT_EQ(hex->cellText(r + 2, 3).left(12), "0001020304FF");
    EXPECT_EQ(g->model().values()[4], 1000u);

    // "Clear Config." blanks the area again.
    QTest::mouseClick(g->button(CHexGenerator::ClearConfig), Qt::LeftButton);
    EXPECT_EQ(hex->cellText(r, 3), QString(32, 'F'));
    EXPECT_EQ(hex->cellText(r, 4), "C4");
    EXPECT_EQ(hex->cellText(r + 3, 3), QString(32, 'F'));
    EXPECT_EQ(hex->cellText(r + 3, 4), "94");
}

TEST_F(GeneratorWindows, EditedRecordsGetTheirChecksumAndRefusalsNameTheItem) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    CEditList* hex = g->hexList();
    const int r = hexRow(hex, "3C40");
    ASSERT_GE(r, 0);
    hex->selectRow(r);
    type(hex, r, 3, "00" + QString(30, 'F'));
    // 0x10 + 0x3C + 0x40 + 15 x 0xFF = 0x0F7D: checksum 0x83.
    ASSERT_TRUE(waitFor([&] { return hex->cellText(r, 4) == "83"; }));
    // List row and model row share one index. The checksum must reach the model too, not just the
    // cell.
    EXPECT_EQ(g->model().rows()[static_cast<std::size_t>(r)].checsum, "83");
    // Only the data column opens an editor.
    hex->editCell(r, 1);
    EXPECT_EQ(hex->activeEditor(), nullptr);

    // One unusable value per case: "abc" is no number, 0x1FF is 511 and too large for the single
    // byte of its record, and 70000 exceeds the 65535 that two bytes can hold.
    const struct {
        int row;
        QString text;
        const char* name;
    } refusals[] = {
        {4, "abc", "TSENCT_VAL_MODE_0"},
        {5, "0x1FF", "I2C_SLAVE_ID"},
        {8, "70000", "CH0_MAX"},
    };
    const int first = hexRow(hex, "3C00");
    for (const auto& c : refusals) {
        // The good text is put back at the end of the round, so that the next round has a single
        // bad item and its message can name no other.
        const QString before = g->itemList()->cellText(c.row, 1);
        type(g->itemList(), c.row, 1, c.text);
        messages.clear();
        QTest::mouseClick(g->button(CHexGenerator::Apply), Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1) << c.name;
        EXPECT_TRUE(messages.front().contains(c.name)) << messages.front().toStdString();
        // The items in rows 0 to 3 are valid in all three cases and belong to this record. Finding
        // it still blank shows that a refusal comes before any byte is written.
        EXPECT_EQ(hex->cellText(first, 3), QString(32, 'F')) << c.name; // nothing changed
        type(g->itemList(), c.row, 1, before);
    }

    // Without a record at 0x3C00 there is nothing to apply to: the Delete key takes each one
    // out of the image as well as the list.
    const int rows = hex->rowCount();
    int deleted = 0;
    // Looks for the address afresh after each deletion, because the rows below move up.
    for (int at = first; at >= 0; at = hexRow(hex, "3C00")) {
        // Just this row may be selected, since the count of deleted rows is later compared with
        // the size of the model.
        hex->clearSelection();
        hex->selectRow(at);
        hex->setFocus();
        QTest::keyClick(hex, Qt::Key_Delete);
        // Also ends the test if the key removed nothing; the loop would otherwise find the same
        // row forever.
        ASSERT_NE(hex->cellText(at, 1), "3C00");
        ASSERT_EQ(g->model().rows()[static_cast<std::size_t>(at)].addr,
                  hex->cellText(at, 1).toStdString());
        ++deleted;
    }
    EXPECT_EQ(static_cast<int>(g->model().rows().size()), rows - deleted);
    for (int at : {first, first + 1}) { // the shading follows the rows that moved up
        EXPECT_EQ(hex->item(at, 0)->background().color(),
                  at % 2 == 1 ? QColor::fromRgb(0xDCDCDC) : QColor(Qt::white));
    }
    messages.clear();
    QTest::mouseClick(g->button(CHexGenerator::Apply), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"HEX Open!!"});
    // Refresh brings the configuration area back, at the row where it began before the deletions.
    QTest::mouseClick(g->button(CHexGenerator::RefreshHex), Qt::LeftButton);
    EXPECT_EQ(hex->cellText(first, 1), "3C00");
}

TEST_F(GeneratorWindows, FilesRoundTripThroughSaveAndLoad) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    QSignalSpy written(g, &CHexGenerator::written);
    choose(g->itemList(), 0, "4");
    choose(g->touchList(), 5, "T S_NONE");
    choose(g->ledList(), 7, "LED_NONE");
    type(g->itemList(), 9, 1, "301");

    QTest::mouseClick(g->button(CHexGenerator::SaveConf), Qt::LeftButton);
    ASSERT_EQ(written.count(), 1);
    // takeFirst() empties the spy, so the next save can again be checked for a count of exactly 1.
    const fs::path con = written.takeFirst().at(0).toString().toStdString();
    EXPECT_EQ(con.extension(), ".con");
    // The file goes into a subfolder of the chosen folder, not directly into it.
    EXPECT_EQ(con.parent_path().parent_path(), home.path());
    const std::string text = slurp(con);
    // The texts include neighbouring lines and so pin the order as well: the channel count follows
    // the heading, and the last LED line stands right before the end mark.
    for (const char* line : {":: Touch Sensor Configuration\nTS_CH_NUM/4/\n", "\nCH1_MAX/301/\n",
                             "\nTS_CH5/T S_NONE/\n", "\nLED_CH7/LED_NONE/\n:: END"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    QTest::mouseClick(g->button(CHexGenerator::Apply), Qt::LeftButton);
    QTest::mouseClick(g->button(CHexGenerator::SaveHex), Qt::LeftButton);
    ASSERT_EQ(written.count(), 1);
    const fs::path hexFile = written.takeFirst().at(0).toString().toStdString();
    const std::string image = slurp(hexFile);
    // The default record has checksum 76. With 4 channels in place of 8 the byte sum is 4 lower,
    // so the checksum is 4 higher: 7A.
    EXPECT_NE(image.find(":103C0000040807020064C80000FFFFFFFFFFFFFF7A\n"), std::string::npos);
    EXPECT_EQ(image.find(":103C4000"), std::string::npos); // blank records stay out
    EXPECT_TRUE(image.ends_with(":00000001FF\n"));

    // A fresh window has the defaults; "Load conf" brings the saved cells back, "Load HEX" the
    // saved image with a blank area in front of its end record.
    QTest::mouseClick(g->button(CHexGenerator::Exit), Qt::LeftButton);
    // Exit destroys the old window, so g must be taken anew, and the callbacks are set again on
    // the new one.
    g = openGenerator();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->itemList()->cellText(0, 1), "8");
    nextFile = con;
    ASSERT_TRUE(runOperation(g, CHexGenerator::LoadConf));
    EXPECT_EQ(chooserCalls.back(), QString(CHexGenerator::kConFilter) + "|con");
    EXPECT_EQ(g->itemList()->cellText(0, 1), "4");
    EXPECT_EQ(g->itemList()->cellText(9, 1), "301");
    EXPECT_EQ(g->touchList()->cellText(5, 1), "T S_NONE");
    EXPECT_EQ(g->ledList()->cellText(7, 1), "LED_NONE");
    // Loading must recolour the ports too: with the loaded count of 4, touch row 4 is unused.
    EXPECT_EQ(textColour(g->touchList(), 4, 1), QColor(Qt::blue));
    EXPECT_EQ(g->popup(), nullptr);

    nextFile = hexFile;
    ASSERT_TRUE(runOperation(g, CHexGenerator::LoadHex));
    EXPECT_EQ(chooserCalls.back(), QString(CHexGenerator::kHexFilter) + "|hex");
    CEditList* hex = g->hexList();
    const int r = hexRow(hex, "3C00");
    ASSERT_GE(r, 0);
    EXPECT_EQ(hex->cellText(r, 3), "040807020064C80000" + QString(14, 'F'));
    EXPECT_EQ(hex->cellText(hex->rowCount() - 1, 2), "01");
    // The saved image left its blank records out, yet after loading the area is complete up to
    // 0x3FF0 and the end record still comes last.
    EXPECT_EQ(hex->cellText(hex->rowCount() - 2, 1), "3FF0");
    EXPECT_EQ(hex->rowCount(), static_cast<int>(g->model().rows().size()));

    // A cancelled chooser does nothing.
    nextFile.reset();
    QTest::mouseClick(g->button(CHexGenerator::LoadConf), Qt::LeftButton);
    EXPECT_FALSE(CHexGenerator::workerActive());
    EXPECT_EQ(g->popup(), nullptr);
}

TEST_F(GeneratorWindows, GetSourceNeedsTheAdministrator) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    QSignalSpy written(g, &CHexGenerator::written);
    // Levels 0 and 1 are refused before anything is written; level 2 passes.
    for (int level : {0, 1}) {
        frame->core().settings.accessLevel = level;
        messages.clear();
        QTest::mouseClick(g->button(CHexGenerator::GetSource), Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{"Password Error"}) << level;
    }
    EXPECT_EQ(written.count(), 0);
    frame->core().settings.accessLevel = 2;
    messages.clear();
    QTest::mouseClick(g->button(CHexGenerator::GetSource), Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
    ASSERT_EQ(written.count(), 1);
    const fs::path folder = written.front().at(0).toString().toStdString();
    EXPECT_TRUE(folder.filename().string().starts_with("ZQ710["));
    // The line ends in CR LF, which slurp() keeps because it reads in binary mode.
    EXPECT_NE(slurp(folder / "Configuration.h").find("#define CON_TS_CH_NUM\t 8\r\n"),
              std::string::npos);
}

TEST_F(GeneratorWindows, WriteI2cLandsEveryItemInTheTarget) {
    connect();
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    sim::Target& chip = frame->virtualBridge()->target();
    // Fills the registers with a value that none of the checks below expect. A register the write
    // skips then fails its check, even where the expected value is 0x00.
    for (int reg = 0x40; reg <= 0xAF; ++reg) {
        chip.poke(static_cast<uint8_t>(reg), 0xEE);
    }
    type(g->itemList(), 4, 1, "1000");

    QSignalSpy done(g, &CHexGenerator::operationFinished);
    QTest::mouseClick(g->button(CHexGenerator::WriteI2c), Qt::LeftButton);
    ASSERT_NE(g->popup(), nullptr);
    EXPECT_EQ(g->popup()->messageLabel()->text(), "Please Wait!!");
    // Every worker button is ignored while the write runs.
    QTest::mouseClick(g->button(CHexGenerator::LoadHex), Qt::LeftButton);
    QTest::mouseClick(g->button(CHexGenerator::ConfigErase), Qt::LeftButton);
    EXPECT_TRUE(chooserCalls.isEmpty());
    ASSERT_TRUE(waitFor([&] {
        // The worker can take the popup down between two polls, so it is checked for null on each
        // one.
        return g->popup() != nullptr &&
               g->popup()->messageLabel()->text().startsWith("SLA : 0xC8, ");
    }));
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();

    // The default cells, except for the 1000 typed above: 0x03E8 goes high byte first, 0x03 to
    // register 0xA5 and 0xE8 to 0xA6.
    const struct {
        uint8_t reg;
        uint8_t value;
    } expected[] = {
        {0x47, 0x08}, {0x48, 0x08}, {0x49, 0x07}, {0xA7, 0x02}, {0xA5, 0x03},
        {0xA6, 0xE8}, {0x46, 0xC8}, {0x4B, 0x00}, {0x4C, 0x00}, {0x4A, 0xAA},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(chip.peek(e.reg), e.value) << std::hex << int(e.reg);
    }
    // Each channel maximum takes two registers, high byte first: 300 = 0x012C puts 0x01 in 0x68
    // and 0x2C in 0x69 for channel 0, and channel 7 ends at 0x77. The touch and LED ports take one
    // register per channel.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(chip.peek(static_cast<uint8_t>(0x68 + 2 * n)), 0x01) << n;
        EXPECT_EQ(chip.peek(static_cast<uint8_t>(0x69 + 2 * n)), 0x2C) << n;
        EXPECT_EQ(chip.peek(static_cast<uint8_t>(0x50 + n)), n) << n;
        EXPECT_EQ(chip.peek(static_cast<uint8_t>(0x5C + n)), n) << n;
    }
}

TEST_F(GeneratorWindows, ConfigEraseOpensThePortItselfWhenNotConnected) {
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    sim::Target& chip = frame->virtualBridge()->target();
    // Cleared first, so that the 0x81 found at the end must come from the erase.
    chip.poke(0x35, 0x00);
    QStringList shown;
    QSignalSpy done(g, &CHexGenerator::operationFinished);
    QTest::mouseClick(g->button(CHexGenerator::ConfigErase), Qt::LeftButton);
    ASSERT_NE(g->popup(), nullptr);
    // The wait condition doubles as a recorder: each poll adds the popup's text if it differs from
    // the last one noted. A text shown briefly between two polls can be missed, so the test asks
    // just for "Send Command" and not for a full sequence.
    ASSERT_TRUE(waitFor([&] {
        if (g->popup() != nullptr) {
            const QString t = g->popup()->messageLabel()->text();
            if (shown.isEmpty() || shown.back() != t) {
                shown << t;
            }
        }
        return done.count() == 1;
    }));
    EXPECT_EQ(chip.peek(0x35), 0x81);
    EXPECT_FALSE(frame->core().link.portUsable()); // closed again by the run that opened it
    EXPECT_TRUE(frame->core().poll.pendingCommand().empty());
    EXPECT_TRUE(shown.contains("Send Command")) << shown.join(";").toStdString();
}

TEST_F(GeneratorWindows, ClosingDuringAWriteEndsTheWorkerWithoutWaitingForIt) {
    // Not connected: nothing sends the pending command, so the write waits in its first step.
    CHexGenerator* g = openGenerator();
    ASSERT_NE(g, nullptr);
    QTest::mouseClick(g->button(CHexGenerator::WriteI2c), Qt::LeftButton);
    // workerActive() is static and can still be asked after the window is gone, which the waits
    // below depend on.
    ASSERT_TRUE(CHexGenerator::workerActive());
    QPointer<CHexGenerator> gone = g;
    g->close();
    ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
    ASSERT_TRUE(waitFor([] { return !CHexGenerator::workerActive(); }));
    // A new window runs again at once.
    g = openGenerator();
    ASSERT_NE(g, nullptr);
    nextFile = home.path() / "missing.con";
    ASSERT_TRUE(runOperation(g, CHexGenerator::LoadConf));
    // The list was not cleared on the way, so this one message, for the file that does not exist,
    // also shows that the abandoned write reported nothing.
    EXPECT_EQ(messages.size(), 1);
}

// Fixture for the OGM dialog on its own: it gets an AppCore directly, with no main window and no
// bridge.
class OgmWindow : public ::testing::Test {
protected:
    void SetUp() override {
        core = std::make_unique<AppCore>(sink, home.iniFile());
        dlg = std::make_unique<CMakeSrcDialog>(*core);
        dlg->showMessage = [this](const QString& t) { messages << t; };
        dlg->folderChooser = [this](QWidget*, const QString& title) {
            EXPECT_EQ(title, "Select Folder Name");
            ++folderAsks;
            return std::optional<QString>(QString::fromStdString(home.path().string()));
        };
        dlg->fileChooser = [this](QWidget*, const QString& filter,
                                  const QString& suffix) -> std::optional<QString> {
            EXPECT_EQ(filter, CMakeSrcDialog::kHexFilter);
            EXPECT_EQ(suffix, "hex");
            if (!hexFile) {
                return std::nullopt;
            }
            return QString::fromStdString(hexFile->string());
        };
        dlg->resources = fakeTemplate;
        ASSERT_TRUE(showActive(dlg.get()));
    }
    // Opens a new store on the ini file, so the check sees what was saved there and not a value
    // held by core. "<absent>" marks a key that is not there.
    std::string stored() {
        return SettingsStore(home.iniFile()).GetSetting(gen::kOgmSlaveKey, "<absent>");
    }

    test::TempHome home;
    GuiSink sink;
    // dlg is given core by reference and core is given sink. Members are destroyed in reverse
    // order, so each goes before the one it was given.
    std::unique_ptr<AppCore> core;
    std::unique_ptr<CMakeSrcDialog> dlg;
    QStringList messages;
    int folderAsks = 0;
    std::optional<fs::path> hexFile;
};

TEST_F(OgmWindow, MakeSourceStoresTheAddressThenWritesTheProject) {
    EXPECT_EQ(dlg->slaveField()->text(), "C8");
    dlg->slaveField()->clear();
    // Typed key by key as a user would: the "a" comes out in upper case and the third character is
    // not taken.
    QTest::keyClicks(dlg->slaveField(), "5a7");
    EXPECT_EQ(dlg->slaveField()->text(), "5A");

    // No access: stored all the same, nothing asked or written.
    QTest::mouseClick(dlg->makeButton(), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{"Password Error"});
    EXPECT_EQ(stored(), "5A");
    EXPECT_EQ(folderAsks, 0);

    // Level 1 is enough here, unlike the generator's source output, which needs 2.
    core->settings.accessLevel = 1;
    messages.clear();
    hexFile = home.path() / "one.hex";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog reads it.
    std::ofstream(*hexFile, std::ios::binary) << ":00000001FF\n";
    QSignalSpy written(dlg.get(), &CMakeSrcDialog::projectWritten);
    QTest::mouseClick(dlg->makeButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
    ASSERT_EQ(written.count(), 1);
    const fs::path folder = written.takeFirst().at(0).toString().toStdString();
    EXPECT_TRUE(folder.filename().string().starts_with("ZQ52OGM["));
    EXPECT_EQ(slurp(folder / "i2cmaster.h"), "\n#define SLA1_ADDR\t0x5A\n\rtemplate 195\n");
    const std::string hexC = slurp(folder / "hex.c");
    EXPECT_NE(hexC.find(hexFile->string()), std::string::npos);
    // The record ":00000001FF" becomes its five bytes in lower case, the checksum included.
    EXPECT_NE(hexC.find("0x00,0x00,0x00,0x01,0xff,"), std::string::npos);
    EXPECT_TRUE(hexC.ends_with("};\n"));

    // A cancelled HEX chooser leaves hex.c out; a cancelled folder chooser writes nothing.
    hexFile.reset();
    // A separate folder keeps the second project apart from the first, whose hex.c could otherwise
    // be mistaken for one of its own.
    const fs::path other = home.path() / "other";
    fs::create_directory(other);
    dlg->folderChooser = [&](QWidget*, const QString&) {
        return std::optional<QString>(QString::fromStdString(other.string()));
    };
    QTest::mouseClick(dlg->makeButton(), Qt::LeftButton);
    ASSERT_EQ(written.count(), 1);
    const fs::path second = written.takeFirst().at(0).toString().toStdString();
    EXPECT_TRUE(fs::exists(second / "i2cmaster.h"));
    EXPECT_FALSE(fs::exists(second / "hex.c"));
    dlg->folderChooser = [](QWidget*, const QString&) { return std::optional<QString>(); };
    QTest::mouseClick(dlg->makeButton(), Qt::LeftButton);
    EXPECT_EQ(written.count(), 0);
}

} // namespace
} // namespace orvix::gui
