/*
 * Turns a stored month, day and year into words relative to the given day.
 */
#include "gui/main_window/date_distance.h"

QString dateDistanceText(int32_t month, int32_t day, int32_t year, const QDate &today)
{
    if (month == 0 && day == 0 && year == 0)
        return QStringLiteral("not set");
    const QDate date(year, month, day);
    if (!date.isValid())
        return QStringLiteral("not a calendar date");
    // daysTo is positive for a later date: from 1 March to 13 March it gives 12, so "in 12 days".
    const qint64 days = today.daysTo(date);
    if (days == 0)
        return QStringLiteral("today");
    const qint64 count = days < 0 ? -days : days;
    const QString amount = count == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(count);
    return days > 0 ? QStringLiteral("in %1").arg(amount) : QStringLiteral("%1 ago").arg(amount);
}
