#pragma once

#include <QStyledItemDelegate>

// Draws items as usual but makes every row the given height, so a list of uniform items keeps a
// fixed row height whatever the font's metrics.
class ItemHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ItemHeightDelegate(int height, QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_height;
};
