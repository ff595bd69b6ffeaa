#include "gui/kit/int_conversion.h"

#include "gui/kit/app_error.h"
#include "license_model/value_text.h"

std::optional<int32_t> parseInteger(const QString &text)
{
    // Any character beyond ASCII becomes bytes that are neither digits nor blanks, so it is refused
    // wherever it stands, as it would be read as a character.
    return parseUserInteger(text.toStdString());
}

int32_t StrToInt(const QString &text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
