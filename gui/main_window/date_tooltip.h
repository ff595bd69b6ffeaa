#pragma once

#include <QObject>

#include <array>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

// Tooltips of the tree's date nodes: how far the stored date is from today, worked out when the
// tooltip is asked for, so it stays right in a window left open overnight. A node gets one once its
// date was read; the time node never does. A node may also carry a note, shown after the date.
class DateTooltip : public QObject {
    Q_OBJECT

public:
    explicit DateTooltip(QTreeWidget *tree);

    // Keeps the date (month, day, year) that the node now shows.
    static void setDate(QTreeWidgetItem *item, const std::array<int32_t, 3> &date);
    // Keeps a note for the node's tooltip; an empty one removes it.
    static void setNote(QTreeWidgetItem *item, const QString &note);
    // The tooltip the node shows today; empty for a node without a date or a note.
    static QString textFor(const QTreeWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidget *m_tree;
};
