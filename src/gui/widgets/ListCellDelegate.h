#pragma once
// Draws the cells of the report lists: rows carrying the check state on light grey, all others
// on white, and the cell as the style draws it. A cell of plain text only (no check box, icon,
// editor or wrapping, and room for the whole text) has its text drawn from laid-out text kept
// per string: live lists change dozens of numbers every frame, and laying each out afresh was
// most of their cost. The pixels are the style's own.
#include <QStaticText>
#include <QStyledItemDelegate>

#include <unordered_map>

namespace orvix::gui {

class CEditList;

class ListCellDelegate : public QStyledItemDelegate {
public:
    explicit ListCellDelegate(CEditList* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // The style's drawing with the text drawn from the cache; false when the cell is not plain
    // text (the caller then lets the style draw it all).
    bool paintPlainText(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const;
    const QStaticText& laidOut(const QString& text, const QFont& font) const;

    // Numbers change with every sample; beyond this many strings the cache starts afresh.
    static constexpr std::size_t kMaxTexts = 2048;
    CEditList* list_;
    mutable QFont cacheFont_;
    mutable std::unordered_map<QString, QStaticText> texts_;
};

} // namespace orvix::gui
