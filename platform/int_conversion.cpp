/*
 * Parses integer text in decimal or hexadecimal into int32_t; StrToInt throws AppError wherever
 * parseInteger yields nothing.
 */
#include "platform/int_conversion.h"

#include "platform/app_error.h"

namespace {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

std::optional<int32_t> parseInteger(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only leading spaces are skipped; any trailing character, a space included, makes the text
    // invalid.
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    // Hex is marked by "$", "x" or "X" right after the sign, or by "0x" or "0X"; a lone "0" stays
    // decimal because the two-character check needs a second character.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (hex) {
        const qsizetype first = i;
        uint32_t value = 0;
        for (; i < n; ++i) {
            const int digit = hexDigitValue(text[i]);
            // A ninth digit is refused, so at most eight hex digits are read; "$FFFFFFFF" gives
            // -1, and so does "-$1".
            if (digit < 0 || i - first == 8)
                return std::nullopt;
            value = value << 4 | uint32_t(digit);
        }
        // A hex prefix with no digits after it, such as "0x" or "-$", is refused.
        if (i == first)
            return std::nullopt;
        // The bits are the value: eight digits reach the sign bit, and a minus sign negates
        // modulo 2^32 just as the hardware would.
        return int32_t(negative ? 0u - value : value);
    }

    const qsizetype first = i;
    // Accumulate the magnitude in 64 bits; one more than INT32_MAX is allowed for the minus sign.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!isDecimalDigit(text[i]))
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit)
            return std::nullopt;
    }
    // Empty text, or a sign or spaces with no digits after them, is refused.
    if (i == first)
        return std::nullopt;
    return int32_t(negative ? -magnitude : magnitude);
}

int32_t StrToInt(const QString &text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
