#pragma once

#include "license_model/field_catalogue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A date variable's three parts: month, day and year, or hours, minutes and seconds for the time
// field. The library stores them as given; only text typed by a user is held to the calendar.
using DateValue = std::array<int32_t, 3>;

// One optional '+' or '-', then decimal digits within the signed 32-bit range; nothing else.
std::optional<int32_t> parseDecimal(std::string_view text);

// The integer conversion of text a user types: leading blanks, one optional '+' or '-', then
// either decimal digits within the signed 32-bit range or 1 to 8 hexadecimal digits after "$",
// "x", "X", "0x" or "0X", taken as a signed 32-bit value ("$FFFFFFFF" is -1). Nothing may follow,
// not even a blank.
std::optional<int32_t> parseUserInteger(std::string_view text);

// Exactly three decimal integers (as parseDecimal) joined by ':'.
std::optional<DateValue> parseTime(std::string_view text);

// MONTH/DAY/YEAR as three decimal integers (as parseDecimal) joined by '/', stored as given: not
// held to the calendar, for a caller that names a date variable by number.
std::optional<DateValue> parseDateAsGiven(std::string_view text);

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// How a date is written: the mark between its numbers and their order. With shortForms, two
// numbers take today's year and a one- or two-digit year falls in the window from 50 years before
// to 49 years after today's year; without, a date is three numbers with the year as written.
struct DateLayout {
    std::string separator = "/"; // UTF-8
    DateOrder order = DateOrder::MonthDayYear;
    bool shortForms = true;
};

// The month/day/year the text writes: numbers of at most four digits joined by the layout's
// separator, blanks allowed around numbers and separators, nothing after; not checked against the
// calendar.
std::optional<DateValue> scanDate(std::string_view text, const DateLayout &layout, int32_t todayYear);

// A month/day/year that exists in the (proleptic Gregorian) calendar, years 1 to 9999.
bool isCalendarDate(const DateValue &date);

// scanDate, then isCalendarDate.
std::optional<DateValue> parseDate(std::string_view text, const DateLayout &layout, int32_t todayYear);

// The character value in a slot of VL_CHAR_MAX + 1 bytes, up to its first NUL; the library may
// leave a slot without one, so no byte past the slot is read.
std::string charSlotText(const char *slot);

// "12/31/2030" (month/day/year), or "12:5:9" for the time field: each part in decimal.
std::string dateText(const DateValue &date, bool timeOfDay);
