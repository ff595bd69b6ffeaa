#include "platform/date_conversion.h"

#include "platform/app_error.h"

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

namespace {

// Reads the text one piece at a time; blanks before any piece are skipped.
class DateScanner {
public:
    explicit DateScanner(const QString &text) : m_text(text) {}

    struct Number {
        int value = 0;
        int digits = 0;
    };

    std::optional<Number> number()
    {
        skipBlanks();
        Number result;
        while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
            if (++result.digits > 4)
                return std::nullopt;
            result.value = result.value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        if (result.digits == 0)
            return std::nullopt;
        return result;
    }

    bool separator(QChar separator)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == separator) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos == m_text.size();
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == u' ')
            ++m_pos;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

// A year written with one or two digits lands in the 100-year window that starts 50 years
// before today's year.
int expandYear(const DateScanner::Number &year, int todayYear)
{
    if (year.digits > 2)
        return year.value;
    const int windowStart = todayYear - 50;
    int expanded = windowStart - windowStart % 100 + year.value;
    if (expanded < windowStart)
        expanded += 100;
    return expanded;
}

} // namespace

std::optional<QDate> parseDate(const QString &text, const DateShape &shape, const QDate &today)
{
    DateScanner scanner(text);
    const auto first = scanner.number();
    if (!first || !scanner.separator(shape.separator))
        return std::nullopt;
    const auto second = scanner.number();
    if (!second)
        return std::nullopt;

    int year = 0;
    int month = 0;
    int day = 0;
    if (scanner.atEnd()) {
        // Day and month only, in the order the shape gives them; the year is today's.
        const bool dayFirst = shape.order == DateShape::Order::DayMonthYear;
        day = dayFirst ? first->value : second->value;
        month = dayFirst ? second->value : first->value;
        year = today.year();
    } else {
        if (!scanner.separator(shape.separator))
            return std::nullopt;
        const auto third = scanner.number();
        if (!third || !scanner.atEnd())
            return std::nullopt;
        DateScanner::Number yearNumber;
        switch (shape.order) {
        case DateShape::Order::MonthDayYear:
            month = first->value;
            day = second->value;
            yearNumber = *third;
            break;
        case DateShape::Order::DayMonthYear:
            day = first->value;
            month = second->value;
            yearNumber = *third;
            break;
        case DateShape::Order::YearMonthDay:
            yearNumber = *first;
            month = second->value;
            day = third->value;
            break;
        }
        year = expandYear(yearNumber, today.year());
    }

    // QDate knows no year 0, so a written "0000" is refused here along with 31 February.
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

QDate StrToDate(const QString &text)
{
    if (const auto date = parseDate(text, systemDateShape(), QDate::currentDate()))
        return *date;
    throw AppError(QStringLiteral("'%1' is not a valid date").arg(text));
}
