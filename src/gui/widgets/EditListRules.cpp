/*
 * Answers two questions about a cell from its row, its column and the owner's tables: which editor
 * opens, and which choice list that editor offers. The row table can override the column in both
 * answers.
 */
#include "gui/widgets/EditListRules.h"

namespace orvix::gui {

EditorKind EditListRules::editorFor(int row, int column) const {
    if (row < 0 || column < 0) {
        return EditorKind::None;
    }
    const int kind = columnKind ? columnKind(column) : 1;
    if (kind == kNotEditable) {
        return EditorKind::None;
    }
    if (firstEditableRow > 0 && row < firstEditableRow) {
        return EditorKind::None;
    }
    if (kind == kChoice) {
        // The bounds test must come first, as it guards the array index.
        if (row < kRowChoiceRows && rowChoice[static_cast<std::size_t>(row)] == kRowTextField) {
            return EditorKind::Text;
        }
        return EditorKind::Choice;
    }
    if (kind == kReadOnlyText) {
        return EditorKind::ReadOnlyText;
    }
    return EditorKind::Text;
}

int EditListRules::choiceListFor(int row, int column) const {
    if (row >= 0 && row < kRowChoiceRows) {
        const std::uint8_t named = rowChoice[static_cast<std::size_t>(row)];
        // Both special values, 254 and 0xFF, fail this test and fall through to the column: column
        // 7 gives list 7, column 40 gives list 0.
        if (named < kChoiceLists) {
            return named;
        }
        return column >= 0 && column < kChoiceLists ? column : 0;
    }
    return 0;
}

QString firstColumnAfterEdit(const QString& text) {
    return text.left(EditListRules::kFirstColumnChars);
}

} // namespace orvix::gui
