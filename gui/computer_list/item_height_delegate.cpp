/*
 * Sizes list rows by keeping the standard delegate's width and always substituting the height
 * given at construction.
 */
#include "item_height_delegate.h"

ItemHeightDelegate::ItemHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}

QSize ItemHeightDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With the list's height of 13, a standard hint of 120 by 17 becomes 120 by 13.
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}
