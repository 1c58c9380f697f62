/*
 * Paints a cell in two stages: paint() fills the background by check state, then tries
 * paintPlainText() and falls back to the base delegate when that declines. The quick path lets the
 * style draw everything but the text, then places text from laidOut()'s cache itself. It must
 * decline before drawing anything, so the fallback starts on a clean background.
 */
#include "gui/widgets/ListCellDelegate.h"

#include "gui/widgets/CEditList.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace orvix::gui {

ListCellDelegate::ListCellDelegate(CEditList* list) : QStyledItemDelegate(list), list_(list) {}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool checked = list_->checkBoxes() && list_->isRowChecked(index.row());
    painter->fillRect(option.rect,
                      checked ? QColor(CEditList::kCheckedRowColour) : QColor(Qt::white));
    if (!paintPlainText(painter, option, index)) {
        QStyledItemDelegate::paint(painter, option, index);
    }
}

const QStaticText& ListCellDelegate::laidOut(const QString& text, const QFont& font) const {
    // The cache holds layouts for one font at a time, so another font empties it, as does reaching
    // the size limit. The returned reference therefore holds only until the next call.
    if (font != cacheFont_ || texts_.size() >= kMaxTexts) {
        texts_.clear();
        cacheFont_ = font;
    }
    auto it = texts_.find(text);
    if (it == texts_.end()) {
        QStaticText s(text);
        s.setTextFormat(Qt::PlainText);
        s.setPerformanceHint(QStaticText::AggressiveCaching);
        // Lays the text out now for this font, so that size() can be relied on before the first
        // draw.
        s.prepare(QTransform(), font);
        it = texts_.emplace(text, std::move(s)).first;
    }
    return it->second;
}

bool ListCellDelegate::paintPlainText(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    constexpr auto kOther = QStyleOptionViewItem::HasCheckIndicator |
                            QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    // Whatever this path can't place exactly as the style would is refused here.
    if ((opt.features & kOther) || (opt.state & QStyle::State_Editing) || opt.text.isEmpty() ||
        opt.text.contains(QLatin1Char('\n')) || opt.direction != Qt::LeftToRight ||
        opt.textElideMode != Qt::ElideRight) {
        return false;
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // As the style places a line of text: inside the text rectangle less the focus margin,
    // aligned there as a block one line high.
    const QString text = opt.text;
    // With its text taken out, the option makes the style draw background, selection and focus
    // only.
    opt.text.clear();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    const QStaticText& laid = laidOut(text, opt.font);
    const QSizeF size = laid.size();
    if (size.width() > area.width()) {
        return false; // the style would elide it
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // The block is as wide as the area, so this settles just the vertical position. The horizontal
    // one is worked out below in fractions: in an area 100 wide, text 40.5 wide starts 59.5 in
    // when right-aligned, 29.75 when centred.
    const QRect block = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                            QSize(area.width(), qCeil(size.height())), area);
    qreal x = block.left();
    const Qt::Alignment h = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    if (h & Qt::AlignRight) {
        x += block.width() - size.width();
    } else if (h & Qt::AlignHCenter) {
        x += (block.width() - size.width()) / 2;
    }
    QPalette::ColorGroup group = QPalette::Normal;
    if (!(opt.state & QStyle::State_Enabled)) {
        group = QPalette::Disabled;
    } else if (!(opt.state & QStyle::State_Active)) {
        group = QPalette::Inactive;
    }
    painter->save();
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    // Intersecting keeps the clip the view has already set, and restore() brings it back for the
    // next cell.
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    painter->drawStaticText(QPointF(x, block.top()), laid);
    painter->restore();
    return true;
}

} // namespace orvix::gui
