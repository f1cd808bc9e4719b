/*
 * Caps the width of entries at the viewport's, both when measuring and when painting, so the two
 * agree. The view is found through the delegate's parent; with any other parent the widths stay
 * uncapped.
 */
#include "gui/qt/PathList.h"

#include <QAbstractItemView>

#include <algorithm>

namespace fe {

QSize TPathDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    if (const auto* View = qobject_cast<const QAbstractItemView*>(parent()))
        Size.setWidth(std::min(Size.width(), View->viewport()->width()));
    return Size;
}

void TPathDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const {
    QStyleOptionViewItem Clipped(Option);
    // right() is inclusive: a viewport 300 wide ends at 299. Without the cap, a wider rectangle
    // would put the path's end out of sight.
    if (const auto* View = qobject_cast<const QAbstractItemView*>(parent()))
        Clipped.rect.setRight(std::min(Clipped.rect.right(), View->viewport()->width() - 1));
    Clipped.textElideMode = Qt::ElideLeft;
    QStyledItemDelegate::paint(Painter, Clipped, Index);
}

} // namespace fe
