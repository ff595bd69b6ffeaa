/*
 * Checks how dates typed as numbers are read. parseDate takes the text, a DateShape giving the
 * separator and the order of the fields, and today's date, and returns a QDate or nothing.
 * dateShapeFromFormat derives such a shape from a locale's date format. StrToDate reads with the
 * system's shape and today's date and throws AppError when it refuses. The helper written composes
 * texts in a given shape, so that test works under whatever locale the machine has.
 */
#include "gui/kit/app_error.h"
#include "gui/kit/date_conversion.h"

#include <QStringList>

#include "qt_printers.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Order = DateShape::Order;

// One shape per order, each with its own separator, so a text using the wrong separator for its
// shape is refused, as "3.15.2024" under mdySlash is.
const DateShape mdySlash{u'/', Order::MonthDayYear};
const DateShape dmyDot{u'.', Order::DayMonthYear};
const DateShape ymdDash{u'-', Order::YearMonthDay};
// Today's date in most cases: it supplies the year when only two numbers are typed, and it sets
// the window for two-digit years, here 1976 to 2075.
const QDate midMarch2026(2026, 3, 15);

struct DateCase {
    const char *text;
    DateShape shape;
    QDate today;
    // Empty means parseDate must refuse the text.
    std::optional<QDate> expected;
};

void PrintTo(const DateCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

// Worked numbers: with today in 2026, "76" is 50 years back and gives 1976, while "75" gives 2075.
// With today in 2000 the window is 1950 to 2049, so "49" and "50" fall on either side of it.
// "15-3" in year-month-day order reads 15 as the month and is refused. "2/29" takes today's year,
// so it exists in 2024 and not in 2026. A five-digit field is refused even with a small value, as
// "00003" shows.
const DateCase dateCases[] = {
    // three numbers in each order
    {"3/15/2024", mdySlash, midMarch2026, QDate(2024, 3, 15)},
    {"15.3.2024", dmyDot, midMarch2026, QDate(2024, 3, 15)},
    {"2024-3-15", ymdDash, midMarch2026, QDate(2024, 3, 15)},
    {"03/05/2024", mdySlash, midMarch2026, QDate(2024, 3, 5)},
    // two numbers: the fields other than the year, in the shape's order; the year is today's
    {"3/15", mdySlash, midMarch2026, QDate(2026, 3, 15)},
    {"15.3", dmyDot, midMarch2026, QDate(2026, 3, 15)},
    {"3-15", ymdDash, midMarch2026, QDate(2026, 3, 15)},
    {"15-3", ymdDash, midMarch2026, std::nullopt},
    {"2/29", mdySlash, QDate(2024, 6, 1), QDate(2024, 2, 29)},
    {"2/29", mdySlash, midMarch2026, std::nullopt},
    // blanks around numbers and separators
    {" 3 / 15 / 2024 ", mdySlash, midMarch2026, QDate(2024, 3, 15)},
    {"3/ 15", mdySlash, midMarch2026, QDate(2026, 3, 15)},
    // short years in the window from 50 years before to 49 years after today's year
    {"1/2/76", mdySlash, midMarch2026, QDate(1976, 1, 2)},
    {"1/2/75", mdySlash, midMarch2026, QDate(2075, 1, 2)},
    {"1/2/26", mdySlash, midMarch2026, QDate(2026, 1, 2)},
    {"1/2/0", mdySlash, midMarch2026, QDate(2000, 1, 2)},
    {"1/2/00", mdySlash, midMarch2026, QDate(2000, 1, 2)},
    {"1/2/49", mdySlash, QDate(2000, 1, 1), QDate(2049, 1, 2)},
    {"1/2/50", mdySlash, QDate(2000, 1, 1), QDate(1950, 1, 2)},
    {"24-3-15", ymdDash, midMarch2026, QDate(2024, 3, 15)},
    // three or four digits are the year as written
    {"1/2/076", mdySlash, midMarch2026, QDate(76, 1, 2)},
    {"1/2/0999", mdySlash, midMarch2026, QDate(999, 1, 2)},
    {"1/2/0000", mdySlash, midMarch2026, std::nullopt},
    {"1/2/12345", mdySlash, midMarch2026, std::nullopt},
    {"00003/1/2024", mdySlash, midMarch2026, std::nullopt},
    // dates that do not exist
    {"2/29/2024", mdySlash, midMarch2026, QDate(2024, 2, 29)},
    {"2/29/2023", mdySlash, midMarch2026, std::nullopt},
    {"2/29/1900", mdySlash, midMarch2026, std::nullopt},
    {"31.4.2024", dmyDot, midMarch2026, std::nullopt},
    {"13/1/2024", mdySlash, midMarch2026, std::nullopt},
    {"0/1/2024", mdySlash, midMarch2026, std::nullopt},
    {"1/0/2024", mdySlash, midMarch2026, std::nullopt},
    // malformed text
    {"", mdySlash, midMarch2026, std::nullopt},
    {"  ", mdySlash, midMarch2026, std::nullopt},
    {"3", mdySlash, midMarch2026, std::nullopt},
    {"3/", mdySlash, midMarch2026, std::nullopt},
    {"/3/15", mdySlash, midMarch2026, std::nullopt},
    {"3/15/", mdySlash, midMarch2026, std::nullopt},
    {"3//15", mdySlash, midMarch2026, std::nullopt},
    {"3/15/2024/1", mdySlash, midMarch2026, std::nullopt},
    {"3/15/2024x", mdySlash, midMarch2026, std::nullopt},
    {"3/15 x", mdySlash, midMarch2026, std::nullopt},
    {"3.15.2024", mdySlash, midMarch2026, std::nullopt},
    {"3/15.2024", mdySlash, midMarch2026, std::nullopt},
    {"+3/15/2024", mdySlash, midMarch2026, std::nullopt},
    {"3/-15/2024", mdySlash, midMarch2026, std::nullopt},
    {"3/15/20 24", mdySlash, midMarch2026, std::nullopt},
};

class ParseDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTable, GivesDateOrRefuses)
{
    const DateCase &c = GetParam();
    const auto parsed = parseDate(QString::fromUtf8(c.text), c.shape, c.today);
    // Whether there is a result is compared first, so a refused date is never dereferenced; the
    // ISO text of a wrong date goes into the failure message.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
        EXPECT_EQ(*parsed, *c.expected) << parsed->toString(Qt::ISODate).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(DateConversion, ParseDateTable, ::testing::ValuesIn(dateCases),
                         [](const testing::TestParamInfo<DateCase> &info) {
                             // Names each case from its index and its text.
                             return readableParamName(info.index, info.param.text);
                         });

TEST(DateShapeFromFormat, TakesSeparatorAndOrderFromTheNumericFields)
{
    struct {
        const char *format;
        char16_t separator;
        Order order;
    } const cases[] = {
        {"M/d/yy", u'/', Order::MonthDayYear},
        {"dd.MM.yyyy", u'.', Order::DayMonthYear},
        {"yyyy-MM-dd", u'-', Order::YearMonthDay},
        {"dd/MM/yyyy", u'/', Order::DayMonthYear},
        {"d. M. yy", u'.', Order::DayMonthYear},
        {"yyyy. MM. dd.", u'.', Order::YearMonthDay},
        {"d\u200f/M\u200f/yyyy", u'/', Order::DayMonthYear},
        {"d.MM.yy '\u0433'.", u'.', Order::DayMonthYear},
        {"'day' d/M/yy", u'/', Order::DayMonthYear},
        // a textual month or no separator at all: '/' and month/day/year
        {"d MMM yyyy", u'/', Order::MonthDayYear},
        {"dd-MMM-yyyy", u'/', Order::MonthDayYear},
        {"ddMMyyyy", u'/', Order::MonthDayYear},
        {"", u'/', Order::MonthDayYear},
    };
    for (const auto &c : cases) {
        const DateShape shape = dateShapeFromFormat(QString::fromUtf8(c.format));
        EXPECT_EQ(shape.separator, QChar(c.separator)) << c.format;
        EXPECT_EQ(shape.order, c.order) << c.format;
    }
}

// A date written in a shape; without a year only the other two fields, as a user would type it.
QString written(const DateShape &shape, int month, int day, std::optional<int> year)
{
    const QString m = QString::number(month);
    const QString d = QString::number(day);
    QStringList parts = shape.order == Order::DayMonthYear ? QStringList{d, m} : QStringList{m, d};
    if (year && shape.order == Order::YearMonthDay)
        parts.prepend(QString::number(*year));
    else if (year)
        parts.append(QString::number(*year));
    return parts.join(shape.separator);
}

// StrToDate uses the machine's locale and today's date, so the texts are written in that shape.
TEST(StrToDate, ReadsTheSystemShapeAndRaisesWithTheTextAsGiven)
{
    // The shape comes from the machine, so the expected dates hold under any locale.
    const DateShape shape = systemDateShape();
    EXPECT_EQ(StrToDate(written(shape, 1, 9, 2021)), QDate(2021, 1, 9));
    // A text without a year takes the current year.
    EXPECT_EQ(StrToDate(written(shape, 1, 9, std::nullopt)), QDate(QDate::currentDate().year(), 1, 9));

    // February 30 is refused as a date that does not exist, and the empty text is refused too;
    // each message quotes the text exactly as given.
    for (const QString &text : {QStringLiteral("garbage"), written(shape, 2, 30, 2021), QString()}) {
        try {
            StrToDate(text);
            ADD_FAILURE() << "accepted '" << text.toStdString() << "'";
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("'%1' is not a valid date").arg(text));
        }
    }
}

} // namespace
