// The file list's drawing: entries elided at their start, never wider than the list.
#pragma once

#include <QStyledItemDelegate>

namespace fe {

// The file list's entries: a path too long for the list shows its end, where the file's name
// is, with "…" in front; the whole path is the entry's tooltip. Entries are never wider than
// the list, so no horizontal scroll bar hides the last entry.
class TPathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
};

} // namespace fe
