#pragma once

#include "license_model/value_text.h"

#include <QChar>
#include <QDate>
#include <QString>

#include <optional>

// How the user's locale writes a short numeric date.
struct DateShape {
    using Order = DateOrder;
    QChar separator = u'/';
    Order order = Order::MonthDayYear;
};

// The shape of a short-date format such as "dd.MM.yyyy" or "M/d/yy"; formats without a numeric
// separator (the C locale's "d MMM yyyy") give '/' and month/day/year.
DateShape dateShapeFromFormat(const QString &shortFormat);
// The shape of QLocale::system()'s short date format.
DateShape systemDateShape();

// Two or three numbers of at most four digits, separated by the shape's separator, in its order;
// blanks may stand around numbers and separators, nothing may follow. Two numbers take the year
// of today; a one- or two-digit year falls in the window from 50 years before to 49 years after
// today's year. A date that does not exist is refused.
std::optional<QDate> parseDate(const QString &text, const DateShape &shape, const QDate &today);

// As parseDate with the system shape and today's date; raises AppError "'<text>' is not a valid date".
QDate StrToDate(const QString &text);
