/*
 * Implements a table whose cells are edited by temporary widgets laid over the viewport. A left
 * click reaches editCell, which asks the rules for the editor kind and opens a CEditItem or
 * CComboItem. The editor remembers its row and column, and on closing reports through endEdit,
 * which stores the text and then emits endLabelEdit. Focus drives the life cycle: moving it away
 * from a text field closes that field, and a closed_ flag in both editors keeps the result from
 * being reported twice.
 */
#include "gui/widgets/CEditList.h"

#include "gui/widgets/ListCellDelegate.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace orvix::gui {

namespace {

// Reduces an alignment to right, centre or left. Anything else, including 0 and justified text,
// becomes left.
Qt::Alignment horizontalOf(int alignment) {
    const auto a = Qt::Alignment(alignment) & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight) {
        return Qt::AlignRight;
    }
    if (a & Qt::AlignHCenter) {
        return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

} // namespace

CEditList::CEditList(QWidget* parent, bool checkBoxes)
    : QTableWidget(parent), checkBoxes_(checkBoxes) {
    // Qt's own item editors stay off, so editCell is the way an editor opens.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(false);
    setItemDelegate(new ListCellDelegate(this));
    QPalette p = palette();
    // Fixed colours keep the list black on white even when the system palette is dark.
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

// Add columns before filling rows: a cell copies its header's alignment once, when ensureItem
// creates it.
int CEditList::addColumn(const QString& title, int width, Qt::Alignment align) {
    const int column = columnCount();
    setColumnCount(column + 1);
    auto* header = new QTableWidgetItem(title);
    header->setTextAlignment(horizontalOf(align) | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, header);
    setColumnWidth(column, width);
    return column;
}

// A row outside 0..rowCount() is appended, so callers should use the returned index. With 3 rows,
// asking for -1 or 9 gives 3.
int CEditList::insertRowText(int row, const QString& text0) {
    if (row < 0 || row > rowCount()) {
        row = rowCount();
    }
    insertRow(row);
    setCellText(row, 0, text0);
    return row;
}

// Returns the cell's item, creating it on first use, or null for a position outside the table. The
// table owns the item once setItem has run.
QTableWidgetItem* CEditList::ensureItem(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    QTableWidgetItem* it = item(row, column);
    if (it == nullptr) {
        it = new QTableWidgetItem;
        // Qt::ItemIsEditable is left out, which also keeps Qt from editing the item itself.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (checkBoxes_ && column == 0) {
            flags |= Qt::ItemIsUserCheckable;
            it->setCheckState(Qt::Unchecked);
        }
        it->setFlags(flags);
        if (QTableWidgetItem* header = horizontalHeaderItem(column)) {
            it->setTextAlignment(Qt::Alignment(header->textAlignment()));
        }
        setItem(row, column, it);
    }
    return it;
}

void CEditList::setCellText(int row, int column, const QString& text) {
    if (QTableWidgetItem* it = ensureItem(row, column)) {
        if (it->text() != text) {
            it->setText(text);
        }
    }
}

QString CEditList::cellText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it != nullptr ? it->text() : QString();
}

// A missing item, or one without the checkable flag, counts as unchecked.
bool CEditList::isRowChecked(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it != nullptr && (it->flags() & Qt::ItemIsUserCheckable) &&
           it->checkState() == Qt::Checked;
}

void CEditList::setRowChecked(int row, bool checked) {
    if (QTableWidgetItem* it = ensureItem(row, 0)) {
        if (it->flags() & Qt::ItemIsUserCheckable) {
            it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void CEditList::setRowHeight(int pixels) {
    // The minimum goes down first because Qt limits the default section size to it, and a small
    // height would otherwise be raised.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(pixels);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

QRect CEditList::cellRect(int row, int column) const {
    return visualRect(model()->index(row, column));
}

void CEditList::mousePressEvent(QMouseEvent* event) {
    // The base class runs first so that selection is up to date before an editor opens.
    QTableWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        return; // a click outside any cell does nothing
    }
    // A click on a row's check box only toggles it.
    if (checkBoxes_ && index.column() == 0) {
        QStyleOptionButton opt;
        const QRect cell = visualRect(index);
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
        // The toggle zone is the indicator width plus 6 pixels: with a 13 pixel indicator, clicks
        // less than 19 pixels from the cell's left edge open no editor.
        if (event->position().x() < cell.left() + box + 6) {
            return;
        }
    }
    editCell(index.row(), index.column());
}

void CEditList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The editor opened by the first press has the focus by now; a second press would only
    // reopen it, so the double click counts as one press.
    QTableWidget::mousePressEvent(event);
}

void CEditList::editCell(int row, int column) {
    // Taking the focus closes an open text field, which stores its text and emits endLabelEdit.
    // The range check follows because a slot on that signal may have changed the rows.
    setFocus(Qt::MouseFocusReason);
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    switch (rules_.editorFor(row, column)) {
    case EditorKind::None:
        return;
    case EditorKind::Text:
        openTextEditor(row, column, false);
        return;
    case EditorKind::ReadOnlyText:
        openTextEditor(row, column, true);
        return;
    case EditorKind::Choice:
        openChoiceEditor(row, column);
        return;
    }
}

// Scrolls the cell into view and returns the area for its editor, cut off at the right edge of the
// viewport.
QRect CEditList::editorRect(int row, int column) {
    scrollTo(model()->index(row, column), QAbstractItemView::EnsureVisible);
    QRect rect = cellRect(row, column);
    const QRect client = viewport()->rect();
    // Bring a cell that starts outside the client area into view and follow it.
    if (rect.left() < 0 || rect.left() > client.right()) {
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before + rect.left());
        rect.translate(-(bar->value() - before), 0);
    }
    int right = rect.left() + columnWidth(column);
    right = std::min(right, client.width());
    // QRect::right() is left + width - 1, hence the -1. A 100 pixel column starting at 230 in a
    // 300 pixel viewport gets right = 299, a width of 70.
    rect.setRight(right - 1);
    return rect;
}

void CEditList::openTextEditor(int row, int column, bool readOnly) {
    if (editor_) {
        // An editor that still has the focus is made to finish before cellText is read for the new
        // one.
        editor_->clearFocus();
    }
    const QRect rect = editorRect(row, column);
    auto* edit = new CEditItem(this, row, column, cellText(row, column), readOnly);
    QTableWidgetItem* header = horizontalHeaderItem(column);
    edit->setAlignment(horizontalOf(header != nullptr ? header->textAlignment() : 0) |
                       Qt::AlignVCenter);
    edit->setGeometry(rect);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit->setCursorPosition(0);
    // editor_ is a QPointer, so it turns null by itself once the closed editor is deleted.
    editor_ = edit;
}

void CEditList::openChoiceEditor(int row, int column) {
    if (editor_) {
        editor_->clearFocus();
    }
    const QRect rect = editorRect(row, column);
    const int list = rules_.choiceListFor(row, column);
    // choiceListFor must return a valid index into choiceLists_, as operator[] does not check it.
    auto* combo = new CComboItem(this, row, column, choiceLists_[static_cast<std::size_t>(list)],
                                 cellText(row, column));
    // The height comes from the combo's own size hint, so it may differ from the row height.
    combo->setGeometry(rect.left(), rect.top(), rect.width(), combo->sizeHint().height());
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
    editor_ = combo;
    // The drop-down opens last, once the combo has its place and the focus.
    combo->showPopup();
}

// Stores the result and tells the owner. A cancelled edit has no text: the cells stay as they are,
// but the signal is still emitted.
void CEditList::endEdit(int row, int column, const std::optional<QString>& text) {
    // The row may have been removed while the editor was open; the text is then dropped, though
    // the signal still carries the old row number.
    if (text && row >= 0 && row < rowCount()) {
        setCellText(row, column, *text);
        if (column != 0) {
            // An edit in another column also passes column 0 through firstColumnAfterEdit, before
            // the owner is told.
            setCellText(row, 0, firstColumnAfterEdit(cellText(row, 0)));
        }
    }
    emit endLabelEdit(row, column, text.value_or(QString()), text.has_value());
}

void CEditList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!fixedRows_ && !rows.isEmpty()) {
            // The selection need not be in row order, so the smallest index is searched for. With
            // rows 4 and 2 selected, one press removes row 2 only.
            int first = rows.front().row();
            for (const QModelIndex& i : rows) {
                first = std::min(first, i.row());
            }
            removeRow(first);
        }
        // Delete is consumed even when nothing was removed, so the base class does not see it.
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// --- CEditItem ---

CEditItem::CEditItem(CEditList* list, int row, int column, const QString& text, bool readOnly)
    : QLineEdit(text, list->viewport()), list_(list), row_(row), column_(column) {
    setFont(list->font());
    setReadOnly(readOnly);
    setFrame(true);
    setAttribute(Qt::WA_DeleteOnClose);
    // textEdited fires for the user's typing, not for setText, so the field starts at the cell's
    // size.
    connect(this, &QLineEdit::textEdited, this, [this] { grow(); });
}

// Widens the field to fit its text, up to the viewport's right edge, and does not shrink it. Text
// of 120 pixels wants 131; in a 100 pixel field at x = 200 in a 320 pixel viewport, the room is
// 120, so the width becomes 120.
void CEditItem::grow() {
    const int wanted = fontMetrics().horizontalAdvance(text()) + 5 + 2 * 3;
    if (wanted <= width()) {
        return;
    }
    const int room = list_->viewport()->width() - x();
    resize(std::min(wanted, std::max(room, width())), height());
}

void CEditItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Moving the focus is what closes the field: focusOutEvent runs inside this call and
        // reports the text.
        list_->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    case Qt::Key_Escape:
        // Must be set before the focus moves, because focusOutEvent reads it during setFocus.
        cancelled_ = true;
        list_->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CEditItem::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || closed_) {
        return; // its own context menu
    }
    // Set before hide() and endEdit(), which can move the focus again and lead back here.
    closed_ = true;
    hide();
    // A read-only field takes this path too and reports its unchanged text.
    list_->endEdit(row_, column_, cancelled_ ? std::nullopt : std::optional<QString>(text()));
    // Deletion is deferred because keyPressEvent may still be running on this object further up
    // the stack.
    deleteLater();
}

// --- CComboItem ---

CComboItem::CComboItem(CEditList* list, int row, int column, const QStringList& choices,
                       const QString& current)
    : QComboBox(list->viewport()), list_(list), row_(row), column_(column) {
    setEditable(false);
    setFont(list->font());
    setMaxVisibleItems(30);
    addItems(choices);
    // A cell text that is not among the choices gives index -1, so nothing is selected.
    setCurrentIndex(findText(current, Qt::MatchExactly));
    // While the drop-down is open, keys go to its view and not to keyPressEvent, so Escape has to
    // be caught there.
    view()->installEventFilter(this);
}

void CComboItem::showPopup() {
    // Set before the base call, as opening the drop-down takes the focus and focusOutEvent must
    // not end the edit.
    dropped_ = true;
    QComboBox::showPopup();
}

void CComboItem::hidePopup() {
    dropped_ = false;
    QComboBox::hidePopup();
    // Closing the drop-down ends the edit; queued so a choice made in it is current by then.
    if (!closed_) {
        // With this as the timer's context, the call is dropped if the combo is destroyed first.
        QTimer::singleShot(0, this, [this] { finish(); });
    }
}

void CComboItem::finish() {
    if (closed_) {
        return;
    }
    // Set before hide(), because hiding a combo box can call hidePopup, which would otherwise
    // queue another finish().
    closed_ = true;
    hide();
    // With nothing selected endEdit is skipped, so the owner gets no endLabelEdit, not even for a
    // cancelled edit.
    if (currentIndex() >= 0) {
        list_->endEdit(row_, column_,
                       cancelled_ ? std::nullopt : std::optional<QString>(currentText()));
    }
    deleteLater();
    list_->setFocus(Qt::OtherFocusReason);
}

bool CComboItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // Only marks the edit as cancelled. The key still goes on to close the drop-down, and
            // the finish() queued by hidePopup reads the flag.
            cancelled_ = true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// Handles keys while the drop-down is closed but the combo still has the focus; here finish() is
// called directly.
void CComboItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        finish();
        return;
    case Qt::Key_Escape:
        cancelled_ = true;
        event->accept();
        finish();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CComboItem::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || dropped_) {
        return; // its own drop-down took the focus
    }
    // May come after another path has already ended the edit; finish() then returns at once.
    finish();
}

} // namespace orvix::gui
