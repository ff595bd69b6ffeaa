#include "gui/kit/date_conversion.h"

#include "gui/kit/app_error.h"

#include <QLocale>

DateShape dateShapeFromFormat(const QString &shortFormat)
{
    const DateShape fallback; // '/' and month/day/year
    QString fields;           // the numeric fields in order, one letter each
    QChar separator;
    bool textualMonth = false;

    for (qsizetype i = 0; i < shortFormat.size();) {
        const QChar c = shortFormat[i];
        if (c == u'\'') { // quoted literal text
            const qsizetype close = shortFormat.indexOf(u'\'', i + 1);
            i = close < 0 ? shortFormat.size() : close + 1;
            continue;
        }
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype run = 1;
            while (i + run < shortFormat.size() && shortFormat[i + run] == c)
                ++run;
            // "ddd" and "MMM" and longer are day and month names, not numbers.
            if (run < 3 || c == u'y')
                fields += c;
            else if (c == u'M')
                textualMonth = true;
            i += run;
            continue;
        }
        // The separator is the first visible mark between the first two numeric fields; direction
        // marks (right-to-left locales put them around the separator) do not count.
        if (fields.size() == 1 && separator.isNull() && !c.isLetter() && !c.isSpace() &&
            c.category() != QChar::Other_Format)
            separator = c;
        ++i;
    }

    if (textualMonth || separator.isNull() || fields.size() != 3)
        return fallback;
    DateShape shape;
    shape.separator = separator;
    shape.order = fields[0] == u'd'   ? DateShape::Order::DayMonthYear
                  : fields[0] == u'y' ? DateShape::Order::YearMonthDay
                                      : DateShape::Order::MonthDayYear;
    return shape;
}

DateShape systemDateShape()
{
    return dateShapeFromFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

std::optional<QDate> parseDate(const QString &text, const DateShape &shape, const QDate &today)
{
    const DateLayout layout{QString(shape.separator).toStdString(), shape.order, true};
    const auto date = parseDate(text.toStdString(), layout, today.year());
    if (!date)
        return std::nullopt;
    const auto [month, day, year] = *date;
    return QDate(year, month, day);
}

QDate StrToDate(const QString &text)
{
    if (const auto date = parseDate(text, systemDateShape(), QDate::currentDate()))
        return *date;
    throw AppError(QStringLiteral("'%1' is not a valid date").arg(text));
}
