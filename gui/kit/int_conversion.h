#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Integer conversion of user text: leading blanks, one optional '+' or '-', then decimal digits
// within the signed 32-bit range, or 1 to 8 hexadecimal digits after "$", "x", "X", "0x" or "0X"
// taken as a signed 32-bit value ("$FFFFFFFF" is -1). Nothing may follow, not even a blank.
std::optional<int32_t> parseInteger(const QString &text);

// As parseInteger; raises AppError "'<text>' is not a valid integer value" when it fails.
int32_t StrToInt(const QString &text);
