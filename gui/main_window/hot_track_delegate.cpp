/*
 * Paints a translucent band of the palette's highlight colour under a hovered, unselected row,
 * then lets the standard delegate paint the row over it.
 */
#include "gui/main_window/hot_track_delegate.h"

#include <QPainter>

void HotTrackDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A selected row keeps the selection's own look.
    if ((option.state & QStyle::State_MouseOver) && !(option.state & QStyle::State_Selected)) {
        QColor band = option.palette.color(QPalette::Highlight);
        band.setAlpha(60);
        painter->fillRect(option.rect, band);
    }
    QStyledItemDelegate::paint(painter, option, index);
}
