/*
 * Turns a field's raw value into display text according to its kind, and parses time text back
 * into three integers. StrToTime is the throwing form of parseTime and raises AppError on text it
 * cannot read.
 */
#include "main_form/value_text.h"

#include "platform/app_error.h"

#include <QStringList>

#include <cstring>
#include <limits>

QString valueText(FieldKind kind, int32_t nodeIndex, int32_t number, const std::array<int32_t, 3> &date,
                  const char (&chars)[kCharSlotSize])
{
    switch (kind) {
    case FieldKind::Character:
        // The library may leave the slot without a NUL; never look past its end.
        return QString::fromLocal8Bit(chars, static_cast<qsizetype>(strnlen(chars, kCharSlotSize)));
    case FieldKind::Number:
        return QString::number(number);
    case FieldKind::Date:
        // Numbers are printed without zero padding: a time node gives text such as "9:5:0", and
        // any other date gives text such as "12/3/7".
        if (nodeIndex == kTimeNodeIndex)
            return QString::asprintf("%d:%d:%d", date[0], date[1], date[2]);
        return QString::asprintf("%d/%d/%d", date[0], date[1], date[2]);
    case FieldKind::None:
        break;
    }
    // FieldKind::None, and any value outside the listed enumerators, gives empty text.
    return {};
}

namespace {

// Accepts an optional sign followed by at least one ASCII digit and nothing else, not even blanks;
// "-2147483648" is accepted, while "2147483648", "" and "+" are refused.
std::optional<int32_t> parseDecimal(const QString &text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // Stopping at INT32_MAX + 1 keeps the 64-bit accumulator from overflowing on long digit
        // strings, and that bound leaves room for the most negative value.
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

std::optional<std::array<int32_t, 3>> parseTime(const QString &text)
{
    // Exactly three colon-separated parts are needed, and each is read by parseDecimal, so each
    // part may carry a sign: "25:99:-1" yields {25, 99, -1}, while "1:2" is refused.
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    std::array<int32_t, 3> result{};
    for (int i = 0; i < 3; ++i) {
        const auto part = parseDecimal(parts[i]);
        if (!part)
            return std::nullopt;
        result[static_cast<size_t>(i)] = *part;
    }
    return result;
}

std::array<int32_t, 3> StrToTime(const QString &text)
{
    if (const auto time = parseTime(text))
        return *time;
    throw AppError(QStringLiteral("'%1' is not a valid time").arg(text));
}
