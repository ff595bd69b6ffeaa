/*
 * Shows tooltips on tree rows from a date and a note kept on each item's first column. setDate and
 * setNote store them under roles of their own, and the filter on the viewport builds the text when
 * Qt asks for a tooltip.
 */
#include "gui/main_window/date_tooltip.h"

#include "gui/main_window/date_distance.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// Beside the node's absolute index (Qt::UserRole).
constexpr int kDateRole = Qt::UserRole + 1;
constexpr int kNoteRole = Qt::UserRole + 2;

} // namespace

DateTooltip::DateTooltip(QTreeWidget *tree) : QObject(tree), m_tree(tree)
{
    tree->viewport()->installEventFilter(this);
}

void DateTooltip::setDate(QTreeWidgetItem *item, const std::array<int32_t, 3> &date)
{
    // The three parts are later handed on in the same order as month, day and year.
    item->setData(0, kDateRole, QVariantList{date[0], date[1], date[2]});
}

void DateTooltip::setNote(QTreeWidgetItem *item, const QString &note)
{
    // An empty note clears the role, so the tooltip gets no note line.
    item->setData(0, kNoteRole, note.isEmpty() ? QVariant() : QVariant(note));
}

QString DateTooltip::textFor(const QTreeWidgetItem *item)
{
    QStringList parts;
    const QVariantList date = item->data(0, kDateRole).toList();
    // The distance is worked out at hover time, so "today" follows the current date.
    if (date.size() == 3)
        parts << dateDistanceText(date[0].toInt(), date[1].toInt(), date[2].toInt(), QDate::currentDate());
    const QString note = item->data(0, kNoteRole).toString();
    if (!note.isEmpty())
        parts << note;
    return parts.join(QLatin1Char('\n'));
}

bool DateTooltip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const QTreeWidgetItem *item = m_tree->itemAt(help->pos())) {
            const QString text = textFor(item);
            if (!text.isEmpty()) {
                QToolTip::showText(help->globalPos(), text, m_tree->viewport(), m_tree->visualItemRect(item));
                // Passing the item's rectangle hides the tip once the pointer leaves that row.
                // Returning true stops the default handling; rows with no text fall through to it.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
