#pragma once

#include <QStyledItemDelegate>

// Paints the row under the mouse pointer with a light band of the highlight colour, so hot
// tracking shows; the styles Qt brings paint nothing for it in a tree.
class HotTrackDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
