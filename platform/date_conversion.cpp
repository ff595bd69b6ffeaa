#include "platform/date_conversion.h"

#include "platform/app_error.h"

#include <QLocale>

#include <array>

DateShape dateShapeFromFormat(const QString &shortFormat)
{
    const DateShape fallback; // '/' and month/day/year
    std::array<char16_t, 3> fields{};
    int fieldCount = 0;
    QChar separator;
    bool textualMonth = false;

    for (qsizetype i = 0; i < shortFormat.size();) {
        const QChar c = shortFormat[i];
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype run = 1;
            while (i + run < shortFormat.size() && shortFormat[i + run] == c)
                ++run;
            // "ddd" and "MMM" and longer are day and month names, not numbers.
            if (run >= 3 && c != u'y') {
                if (c == u'M')
                    textualMonth = true;
            } else if (fieldCount < 3) {
                fields[fieldCount++] = c.unicode();
            }
            i += run;
            continue;
        }
        // The separator is the first mark standing between the first two numeric fields.
        if (fieldCount == 1 && separator.isNull() && !c.isLetter() && !c.isSpace() && c != u'\'')
            separator = c;
        ++i;
    }

    if (textualMonth || separator.isNull() || fieldCount < 3)
        return fallback;
    DateShape shape;
    shape.separator = separator;
    for (const char16_t field : fields) {
        if (field == u'd') {
            shape.order = DateShape::Order::DayMonthYear;
            break;
        }
        if (field == u'M') {
            shape.order = DateShape::Order::MonthDayYear;
            break;
        }
        if (field == u'y') {
            shape.order = DateShape::Order::YearMonthDay;
            break;
        }
    }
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
