#pragma once
// Which in-place editor a click on a CEditList cell opens, and what the list does with the text
// that comes back. Kept apart from the widgets so the rules can be checked without a window.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace orvix::gui {

enum class EditorKind { None, Text, ReadOnlyText, Choice };

struct EditListRules {
    // Column kinds the owner's function returns; any other value means a text field.
    static constexpr int kNotEditable = 0;
    static constexpr int kReadOnlyText = 2;
    static constexpr int kChoice = 3;

    static constexpr int kChoiceLists = 32;
    static constexpr int kRowChoiceRows = 32;
    static constexpr std::uint8_t kNoRowChoice = 0xFF;
    // A row choice value that gives the row a text field in place of a choice list.
    static constexpr std::uint8_t kRowTextField = 254;
    // Column 0 is cut to this many characters whenever another column of its row is edited.
    static constexpr int kFirstColumnChars = 15;

    std::function<int(int column)> columnKind; // none: every column is a text field
    std::array<std::uint8_t, kRowChoiceRows> rowChoice = filledRowChoice();
    int firstEditableRow = 0; // rows below it are never edited; 0 or less: every row

    EditorKind editorFor(int row, int column) const;

    // The choice list a choice cell offers: the row's own list when the row choice table names
    // one, else the list of the column; rows past the table use list 0. A column beyond the 32
    // lists also falls back to list 0 rather than reaching past the table.
    int choiceListFor(int row, int column) const;

private:
    static constexpr std::array<std::uint8_t, kRowChoiceRows> filledRowChoice() {
        std::array<std::uint8_t, kRowChoiceRows> a{};
        a.fill(kNoRowChoice);
        return a;
    }
};

// Column 0's text after an edit of another column of the row.
QString firstColumnAfterEdit(const QString& text);

} // namespace orvix::gui
