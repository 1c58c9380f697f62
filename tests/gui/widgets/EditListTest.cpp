/*
 * Tests an editable table at three levels: the rules that pick an editor and a choice list for a
 * cell, the widget that opens, stores and cancels edits, and the painting of its cells. The rules
 * are checked alone with plain row and column numbers. The widget tests share a filled list and
 * follow one path: open an editor, change it, end it, then read the cell and the endLabelEdit
 * signal. The painting test compares two equally filled lists pixel by pixel.
 */
#include "gui/widgets/CEditList.h"
#include "gui/widgets/EditListRules.h"

#include "gui/GuiTestSupport.h"

#include <QPainter>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <gtest/gtest.h>

namespace orvix::gui {
namespace {

using test::showActive;
using test::waitFor;

TEST(EditListRules, EditorKindFollowsColumnKindRowTableAndFirstRow) {
    EditListRules rules;
    EXPECT_EQ(rules.editorFor(0, 5), EditorKind::Text); // no function: every column a text field

    // With kind equal to column, the second number of each case below is the kind itself: 0 opens
    // nothing, 1 a text field, 2 a read-only text, 3 a choice. Kind 7 has no meaning of its own
    // and falls back to text.
    rules.columnKind = [](int c) { return c; }; // column c has kind c
    // Overrides the choice kind for row 4 alone, so {4, 3} gives Text while {0, 3} stays Choice.
    rules.rowChoice[4] = EditListRules::kRowTextField;
    struct Case {
        int row, column;
        EditorKind want;
    };
    const Case cases[] = {
        {0, 0, EditorKind::None},   {0, 1, EditorKind::Text},  {0, 2, EditorKind::ReadOnlyText},
        {0, 3, EditorKind::Choice}, {4, 3, EditorKind::Text},  {40, 3, EditorKind::Choice},
        {0, 7, EditorKind::Text},   {-1, 1, EditorKind::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rules.editorFor(c.row, c.column), c.want) << c.row << "," << c.column;
    }

    // Rows count from 0, so a value of 3 locks rows 0 to 2 and row 3 is the first that opens an
    // editor.
    rules.firstEditableRow = 3;
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rules.editorFor(r, 1), EditorKind::None) << r;
    }
    EXPECT_EQ(rules.editorFor(3, 1), EditorKind::Text);
    rules.firstEditableRow = -2; // 0 or less: every row
    EXPECT_EQ(rules.editorFor(0, 1), EditorKind::Text);
}

TEST(EditListRules, ChoiceListOfRowColumnOrListZero) {
    EditListRules rules;
    rules.rowChoice[2] = 7;
    EXPECT_EQ(rules.choiceListFor(2, 5), 7);  // the row names its list
    EXPECT_EQ(rules.choiceListFor(1, 5), 5);  // else the column's list
    EXPECT_EQ(rules.choiceListFor(40, 5), 0); // rows past the table: list 0
    EXPECT_EQ(rules.choiceListFor(1, 40), 0); // a column past the 32 lists: list 0
    // The text-field mark is not a list number, so the lookup must skip it and fall back to the
    // column: row 3, column 6 gives list 6.
    rules.rowChoice[3] = EditListRules::kRowTextField;
    EXPECT_EQ(rules.choiceListFor(3, 6), 6);
}

TEST(EditListRules, FirstColumnKeepsFifteenCharacters) {
    EXPECT_EQ(firstColumnAfterEdit("0123456789ABCDEFGH"), "0123456789ABCDE");
    EXPECT_EQ(firstColumnAfterEdit("short"), "short");
    // Eight two-syllable words make 16 characters but 48 bytes in UTF-8. The limit counts
    // characters, so just the last one is dropped.
    EXPECT_EQ(firstColumnAfterEdit(QString::fromUtf8("연결연결연결연결연결연결연결연결")).size(),
              15);
}

class EditListWidget : public ::testing::Test {
protected:
    void SetUp() override {
        list.addColumn("Name", 80);
        list.addColumn("Value", 80, Qt::AlignRight);
        list.addColumn("Kind", 80);
        list.addColumn("Fixed", 80);
        // Columns 0 and 1 edit as text, column 2 offers choices and column 3 refuses editing.
        list.SetColumnKind([](int c) {
            return c == 2 ? EditListRules::kChoice : c == 3 ? EditListRules::kNotEditable : 1;
        });
        // 45 rows reach past the 32 rows that can use their column's list, so row 40 exercises the
        // fallback to list 0.
        for (int r = 0; r < 45; ++r) {
            list.insertRowText(r, QString("row%1").arg(r));
            list.setCellText(r, 1, QString::number(r));
            list.setCellText(r, 2, "B");
        }
        // The two lists differ in length, so an editor's item count shows which one it got. Every
        // "Kind" cell holds "B", which is in list 0 but not in list 2.
        list.choiceLists()[0] = {"A", "B", "C"};
        list.choiceLists()[2] = {"X", "Y"};
        list.resize(400, 300);
        ASSERT_TRUE(showActive(&list));
    }

    // The cast gives null both when no editor is open and when the open one is of the other type,
    // so a non-null result also proves the editor's kind.
    CEditItem* textEditor() { return qobject_cast<CEditItem*>(list.activeEditor()); }
    CComboItem* comboEditor() { return qobject_cast<CComboItem*>(list.activeEditor()); }

    CEditList list;
};

TEST_F(EditListWidget, ClickOpensFieldOverCellAndEnterStoresText) {
    list.setCellText(1, 0, "0123456789ABCDEFGH");
    QSignalSpy spy(&list, &CEditList::endLabelEdit);
    const QRect cell = list.cellRect(1, 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    CEditItem* edit = textEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry().topLeft(), cell.topLeft());
    EXPECT_EQ(edit->text(), "1");
    EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_TRUE(edit->alignment() & Qt::AlignRight);

    // The cursor starts at position 0, so without selecting first the typed "77" would land before
    // the old "1" and give "771".
    edit->selectAll();
    QTest::keyClicks(edit, "77");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    // The signal carries row, column, text and whether the edit was stored.
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[0][1].toInt(), 1);
    EXPECT_EQ(spy[0][2].toString(), "77");
    EXPECT_TRUE(spy[0][3].toBool());
    EXPECT_EQ(list.cellText(1, 1), "77");
    EXPECT_EQ(list.cellText(1, 0), "0123456789ABCDE"); // column 0 cut after an edit elsewhere
}

TEST_F(EditListWidget, EscapeLeavesCellUnchanged) {
    QSignalSpy spy(&list, &CEditList::endLabelEdit);
    list.editCell(2, 1);
    ASSERT_NE(textEditor(), nullptr);
    QTest::keyClicks(textEditor(), "999");
    QTest::keyClick(textEditor(), Qt::Key_Escape);
    // A cancelled edit still emits the signal; its last argument is false and the cell keeps "2"
    // despite the typed "999".
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_FALSE(spy[0][3].toBool());
    EXPECT_EQ(list.cellText(2, 1), "2");
}

TEST_F(EditListWidget, NoEditorForKindZeroOrRowsBeforeFirstEditable) {
    list.editCell(0, 3);
    EXPECT_EQ(list.activeEditor(), nullptr);
    list.rules().firstEditableRow = 3;
    for (int r = 0; r < 3; ++r) {
        list.editCell(r, 1);
        EXPECT_EQ(list.activeEditor(), nullptr) << r;
    }
    list.editCell(3, 1);
    EXPECT_NE(textEditor(), nullptr);
}

TEST_F(EditListWidget, ChoiceCellOffersItsListAndStoresTheChoice) {
    QSignalSpy spy(&list, &CEditList::endLabelEdit);
    list.editCell(40, 2); // rows past 31 use list 0
    CComboItem* combo = comboEditor();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "C");
    EXPECT_EQ(combo->currentText(), "B"); // the cell's text is preselected
    // The index changes after the drop-down has closed and "C" must still be stored, so the edit
    // takes the choice current when it ends. Closing and losing focus together must give one
    // signal, not two.
    combo->hidePopup();
    combo->setCurrentIndex(2);
    list.setFocus();
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(list.cellText(40, 2), "C");

    list.editCell(5, 2); // a row below 32 uses the column's list
    // The editor is deleted when its edit ends. QPointer turns null at that moment, which the wait
    // below relies on; a plain pointer would dangle.
    QPointer<CComboItem> noChoice = comboEditor();
    ASSERT_NE(noChoice, nullptr);
    EXPECT_EQ(noChoice->count(), 2);
    EXPECT_EQ(noChoice->currentIndex(), -1); // "B" is not among the choices
    noChoice->hidePopup();
    ASSERT_TRUE(waitFor([&] { return noChoice.isNull(); }));
    EXPECT_EQ(spy.count(), 1); // closed without a choice: no notification

    list.editCell(5, 2);
    ASSERT_NE(comboEditor(), nullptr);
    comboEditor()->setCurrentIndex(1);
    comboEditor()->hidePopup(); // closing the drop-down ends the edit
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }));
    EXPECT_EQ(list.cellText(5, 2), "Y");

    list.rules().rowChoice[6] = EditListRules::kRowTextField;
    list.editCell(6, 2);
    EXPECT_NE(textEditor(), nullptr);
}

TEST_F(EditListWidget, DeleteKeyRemovesMarkedRow) {
    list.selectRow(4);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.rowCount(), 44);
    // Later rows move up by one, so index 4 now holds what was row 5. With the selection cleared,
    // the second key press must remove nothing.
    EXPECT_EQ(list.cellText(4, 0), "row5");
    list.clearSelection();
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.rowCount(), 44);
}

TEST_F(EditListWidget, FixedRowsSurviveTheDeleteKey) {
    list.setFixedRows(true);
    list.selectRow(4);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.rowCount(), 45);
    EXPECT_EQ(list.cellText(4, 0), "row4");
}

TEST(EditListCheckBoxes, CheckedRowsCarryTheirState) {
    // The second argument turns on check boxes, which sit on the item in column 0.
    CEditList list(nullptr, true);
    list.addColumn("A", 50);
    list.insertRowText(0, "x");
    list.insertRowText(1, "y");
    EXPECT_FALSE(list.isRowChecked(0));
    list.setRowChecked(1, true);
    EXPECT_TRUE(list.isRowChecked(1));
    EXPECT_TRUE(list.item(1, 0)->flags() & Qt::ItemIsUserCheckable);
}

} // namespace
} // namespace orvix::gui

namespace orvix::gui {
namespace {

// The cells the list draws from kept text look exactly as the style draws them: every
// alignment, numbers and words, a selected row, a cell too narrow for its text and a check box
// column (drawn by the style itself).
TEST(ListCellDelegate, CellsLookAsTheStyleDrawsThem) {
    // The reference painter: a white background, then Qt's standard delegate with nothing of the
    // list's own drawing.
    class StyleOnly : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        void paint(QPainter* p, const QStyleOptionViewItem& o,
                   const QModelIndex& i) const override {
            p->fillRect(o.rect, Qt::white);
            QStyledItemDelegate::paint(p, o, i);
        }
    };
    // Both lists are filled by the same code, so the delegate is the one intended difference
    // between the images.
    auto fill = [](CEditList& list) {
        list.addColumn("C", 25);
        list.addColumn("Byte", 45, Qt::AlignRight);
        list.addColumn("Int", 58, Qt::AlignHCenter);
        list.addColumn("Name", 30);
        const QStringList words{"0", "FF", "65535", "$12#OK", "Write Protect", "-7", "mmm"};
        for (int r = 0; r < words.size(); ++r) {
            list.insertRowText(r, QString::asprintf("%02d", r));
            list.setCellText(r, 1, words[r]);
            // The shifted index wraps around the seven words to vary each row: row 0 gets "0",
            // "$12#OK" and "Write Protect", the last in a column 30 pixels wide.
            list.setCellText(r, 2, words[(r + 3) % words.size()]);
            list.setCellText(r, 3, words[(r + 4) % words.size()]);
        }
        list.selectRow(2);
        list.resize(220, 260);
    };
    CEditList ours;
    fill(ours);
    CEditList style;
    // The view does not take ownership of a delegate, so the list is passed as its parent to have
    // it deleted.
    style.setItemDelegate(new StyleOnly(&style));
    fill(style);
    const QImage a = ours.grab().toImage();
    const QImage b = style.grab().toImage();
    ASSERT_EQ(a.size(), b.size());
    // Counts all differing pixels instead of stopping at the first, so a failure shows how far the
    // images are apart. The size check above keeps the reads of b within its bounds.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace orvix::gui
