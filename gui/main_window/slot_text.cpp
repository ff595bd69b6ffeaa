/*
 * Qt-string wrappers over the license model's value formatting and time parsing. StrToTime turns a
 * failed parse into an AppError that quotes the text.
 */
#include "gui/main_window/slot_text.h"

#include "gui/kit/app_error.h"

QString valueText(FieldKind kind, int32_t nodeIndex, int32_t number, const std::array<int32_t, 3> &date,
                  const char (&chars)[kCharSlotSize])
{
    switch (kind) {
    case FieldKind::Character:
        return QString::fromLocal8Bit(charSlotText(chars));
    case FieldKind::Number:
        return QString::number(number);
    case FieldKind::Date:
        return QString::fromStdString(dateText(date, nodeIndex == kTimeNodeIndex));
    case FieldKind::None:
        break;
    }
    return {};
}

std::optional<std::array<int32_t, 3>> parseTime(const QString &text)
{
    // The temporary std::string holds the UTF-8 bytes until the full expression ends, so the view
    // stays valid for the whole call.
    return parseTime(std::string_view(text.toStdString()));
}

std::array<int32_t, 3> StrToTime(const QString &text)
{
    if (const auto time = parseTime(text))
        return *time;
    throw AppError(QStringLiteral("'%1' is not a valid time").arg(text));
}
