/*
 * Converts between text and license values: signed decimal and hexadecimal integers, time triples,
 * and dates in a configurable layout, plus the formatting back to text. Integer text goes through
 * takeSign and then decimalValue or hexValue. Dates go through DateScanner, which hands out
 * numbers and separators in turn, while scanDate picks the order and the year and parseDate adds
 * the calendar check. Every parser returns nullopt rather than a partial value.
 */
#include "license_model/value_text.h"

#include <cstring>
#include <limits>

namespace {

struct Signed {
    bool negative = false;
    std::string_view digits;
};

Signed takeSign(std::string_view text)
{
    Signed result{false, text};
    // Only one sign is taken: in "+-5" the digits start with '-' and fail later.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        result.negative = text.front() == '-';
        result.digits.remove_prefix(1);
    }
    return result;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<int32_t> decimalValue(const Signed &number)
{
    if (number.digits.empty())
        return std::nullopt;
    // The magnitude is gathered in 64 bits; one more than INT32_MAX is allowed for the minus sign.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (number.negative ? 1 : 0);
    int64_t magnitude = 0;
    for (const char c : number.digits) {
        if (!isDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so magnitude never grows far past the limit; "2147483648"
        // fails, "-2147483648" passes as INT32_MIN, and leading zeros are allowed.
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(number.negative ? -magnitude : magnitude);
}

int hexDigitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<int32_t> hexValue(const Signed &number)
{
    // Eight digits fill 32 bits exactly, so the shifts below never drop a set bit.
    if (number.digits.empty() || number.digits.size() > 8)
        return std::nullopt;
    uint32_t bits = 0;
    for (const char c : number.digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        bits = bits << 4 | static_cast<uint32_t>(digit);
    }
    // The bits are the value: eight digits reach the sign bit, and a minus sign negates modulo 2^32
    // just as the hardware would.
    return static_cast<int32_t>(number.negative ? 0u - bits : bits);
}

// Reads a date's text one piece at a time; blanks before any piece are skipped.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : m_text(text) {}

    struct Number {
        int32_t value = 0;
        int digits = 0;
    };

    std::optional<Number> number()
    {
        skipBlanks();
        Number result;
        while (!m_text.empty() && isDigit(m_text.front())) {
            // A fifth digit fails the whole number, so each number is at most 9999.
            if (++result.digits > 4)
                return std::nullopt;
            result.value = result.value * 10 + (m_text.front() - '0');
            m_text.remove_prefix(1);
        }
        if (result.digits == 0)
            return std::nullopt;
        return result;
    }

    bool separator(std::string_view separator)
    {
        skipBlanks();
        // An empty separator never matches, so a layout with one rejects every date.
        if (separator.empty() || !m_text.starts_with(separator))
            return false;
        m_text.remove_prefix(separator.size());
        return true;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_text.empty();
    }

private:
    void skipBlanks()
    {
        // Only spaces count as blanks; a tab stops the skip.
        while (!m_text.empty() && m_text.front() == ' ')
            m_text.remove_prefix(1);
    }

    std::string_view m_text;
};

// A year written with one or two digits lands in the 100-year window that starts 50 years before
// today's year.
int32_t expandYear(const DateScanner::Number &year, int32_t todayYear)
{
    if (year.digits > 2)
        return year.value;
    const int32_t windowStart = todayYear - 50;
    // With today 2026 the window starts at 1976: year 30 gives 1976 - 76 + 30 = 1930, below the
    // start, so 2030; year 80 gives 1980. "030" has three digits and stays 30.
    int32_t expanded = windowStart - windowStart % 100 + year.value;
    if (expanded < windowStart)
        expanded += 100;
    return expanded;
}

} // namespace

std::optional<int32_t> parseDecimal(std::string_view text)
{
    return decimalValue(takeSign(text));
}

std::optional<int32_t> parseUserInteger(std::string_view text)
{
    // Blanks are skipped only before the sign, so "- 5" fails.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    Signed number = takeSign(text);
    std::string_view &rest = number.digits;
    // rest aliases number.digits, so removing the prefix also trims what hexValue reads; "-$10"
    // gives -16, and "$" alone fails as empty.
    if (!rest.empty() && (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X')) {
        rest.remove_prefix(1);
        return hexValue(number);
    }
    // Tried after the one-character prefixes; "0" and "07" fall through to decimal.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        rest.remove_prefix(2);
        return hexValue(number);
    }
    return decimalValue(number);
}

namespace {

// Exactly three decimal integers (as parseDecimal) joined by separator.
std::optional<DateValue> parseThreeParts(std::string_view text, char separator)
{
    DateValue parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::size_t colon = text.find(separator);
        // The first two parts need a separator after them and the last must have none: "1:2" fails
        // at the second part and "1:2:3:4" at the third, while an empty part as in "1::3" fails in
        // parseDecimal.
        if (last != (colon == std::string_view::npos))
            return std::nullopt;
        const auto part = parseDecimal(text.substr(0, colon));
        if (!part)
            return std::nullopt;
        parts[i] = *part;
        text.remove_prefix(last ? text.size() : colon + 1);
    }
    return parts;
}

} // namespace

std::optional<DateValue> parseTime(std::string_view text)
{
    return parseThreeParts(text, ':');
}

std::optional<DateValue> parseDateAsGiven(std::string_view text)
{
    return parseThreeParts(text, '/');
}

std::optional<DateValue> scanDate(std::string_view text, const DateLayout &layout, int32_t todayYear)
{
    DateScanner scanner(text);
    const auto first = scanner.number();
    if (!first || !scanner.separator(layout.separator))
        return std::nullopt;
    const auto second = scanner.number();
    if (!second)
        return std::nullopt;

    // Nothing after the second number means the short form.
    if (scanner.atEnd()) {
        if (!layout.shortForms)
            return std::nullopt;
        // Day and month only, in the order the layout gives them; the year is today's.
        const bool dayFirst = layout.order == DateOrder::DayMonthYear;
        // With DayMonthYear, "31/12" gives {12, 31, todayYear}; the other two orders both read the
        // month first.
        return dayFirst ? DateValue{second->value, first->value, todayYear}
                        : DateValue{first->value, second->value, todayYear};
    }
    if (!scanner.separator(layout.separator))
        return std::nullopt;
    const auto third = scanner.number();
    if (!third || !scanner.atEnd())
        return std::nullopt;
    // Without shortForms a two-digit year is kept as written: "1/2/30" has year 30.
    const auto year = [&](const DateScanner::Number &number) {
        return layout.shortForms ? expandYear(number, todayYear) : number.value;
    };
    switch (layout.order) {
    case DateOrder::MonthDayYear:
        return DateValue{first->value, second->value, year(*third)};
    case DateOrder::DayMonthYear:
        return DateValue{second->value, first->value, year(*third)};
    case DateOrder::YearMonthDay:
        // "2030/12/31" gives {12, 31, 2030}.
        return DateValue{second->value, third->value, year(*first)};
    }
    // Reached only for a DateOrder value outside the three cases.
    return std::nullopt;
}

bool isCalendarDate(const DateValue &date)
{
    const auto [month, day, year] = date;
    // The month is range-checked before it indexes days.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not, so 2/29/1900 is rejected.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : days[month - 1]);
}

std::optional<DateValue> parseDate(std::string_view text, const DateLayout &layout, int32_t todayYear)
{
    const auto date = scanDate(text, layout, todayYear);
    if (!date || !isCalendarDate(*date))
        return std::nullopt;
    return date;
}

std::string charSlotText(const char *slot)
{
    // A slot full to its last byte with no NUL gives a string of VL_CHAR_MAX + 1 bytes.
    return std::string(slot, strnlen(slot, VL_CHAR_MAX + 1));
}

std::string dateText(const DateValue &date, bool timeOfDay)
{
    const char separator = timeOfDay ? ':' : '/';
    // Parts get no padding, and a negative part keeps its minus sign.
    return std::to_string(date[0]) + separator + std::to_string(date[1]) + separator + std::to_string(date[2]);
}
