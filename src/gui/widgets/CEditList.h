#pragma once
// CEditList: the report list used by every table of Orvix, with in-place editing. A click on a
// cell opens a text field (CEditItem) or a drop-down choice (CComboItem) over that cell; the
// text goes back into the cell when the editor loses the focus, and the owner hears about it
// through endLabelEdit.
#include "gui/widgets/EditListRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>

#include <array>
#include <functional>
#include <optional>

namespace orvix::gui {

class CEditList : public QTableWidget {
    Q_OBJECT
public:
    // `checkBoxes`: rows carry a check box in column 0 (the style of a list created as a window
    // of its own rather than from a dialog layout).
    explicit CEditList(QWidget* parent = nullptr, bool checkBoxes = false);

    void SetColumnKind(std::function<int(int column)> kind) { rules_.columnKind = std::move(kind); }
    EditListRules& rules() { return rules_; }
    const EditListRules& rules() const { return rules_; }
    std::array<QStringList, EditListRules::kChoiceLists>& choiceLists() { return choiceLists_; }

    // Report-list style helpers for the owners.
    int addColumn(const QString& title, int width, Qt::Alignment align = Qt::AlignLeft);
    int insertRowText(int row, const QString& text0);
    void setCellText(int row, int column, const QString& text);
    QString cellText(int row, int column) const;
    bool checkBoxes() const { return checkBoxes_; }
    bool isRowChecked(int row) const;
    void setRowChecked(int row, bool checked);
    void setRowHeight(int pixels);

    // Lists whose rows are fixed (a row per channel, a single settings row) keep them: the Delete
    // key then removes nothing.
    void setFixedRows(bool fixed) { fixedRows_ = fixed; }
    bool fixedRows() const { return fixedRows_; }

    // The cell's rectangle in viewport coordinates.
    QRect cellRect(int row, int column) const;
    // The open editor (CEditItem or CComboItem), if any.
    QWidget* activeEditor() const { return editor_; }

    // What a left click on (row, column) does; public so tests and owners can open editors
    // without synthesising mouse positions.
    void editCell(int row, int column);

    // Called by the editors when they close; `text` is empty when the edit was cancelled.
    void endEdit(int row, int column, const std::optional<QString>& text);

    static constexpr QRgb kCheckedRowColour = 0xDCDCDC;

signals:
    // After every closed editor: the new text, or hasText = false when it was cancelled. The
    // cell already holds the new text when this is emitted.
    void endLabelEdit(int row, int column, const QString& text, bool hasText);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect editorRect(int row, int column);
    void openTextEditor(int row, int column, bool readOnly);
    void openChoiceEditor(int row, int column);
    QTableWidgetItem* ensureItem(int row, int column);

    EditListRules rules_;
    std::array<QStringList, EditListRules::kChoiceLists> choiceLists_;
    bool checkBoxes_;
    bool fixedRows_ = false;
    QPointer<QWidget> editor_;
};

// The in-place text field.
class CEditItem : public QLineEdit {
    Q_OBJECT
public:
    CEditItem(CEditList* list, int row, int column, const QString& text, bool readOnly);
    int row() const { return row_; }
    int column() const { return column_; }
    bool cancelled() const { return cancelled_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void grow();

    CEditList* list_;
    int row_;
    int column_;
    bool cancelled_ = false;
    bool closed_ = false;
};

// The in-place drop-down choice (not typeable).
class CComboItem : public QComboBox {
    Q_OBJECT
public:
    CComboItem(CEditList* list, int row, int column, const QStringList& choices,
               const QString& current);
    int row() const { return row_; }
    int column() const { return column_; }
    bool cancelled() const { return cancelled_; }

    void showPopup() override;
    void hidePopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Ends the edit once: the notification (when a choice is selected), then the focus back to
    // the list.
    void finish();

    CEditList* list_;
    int row_;
    int column_;
    bool cancelled_ = false;
    bool closed_ = false;
    bool dropped_ = false; // the drop-down is open and has the focus
};

} // namespace orvix::gui
