#pragma once

#include "license_model/value_text.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Bytes of the character slot: 50 of text and the terminating NUL.
inline constexpr int kCharSlotSize = VL_CHAR_MAX + 1;

// The text of the value the slots hold for a node of the given kind: the character slot up to its
// first NUL (decoded from the local 8-bit encoding), the number in decimal, the date as
// month/day/year, or for the time node as h:m:s. None gives an empty text.
QString valueText(FieldKind kind, int32_t nodeIndex, int32_t number, const std::array<int32_t, 3> &date,
                  const char (&chars)[kCharSlotSize]);

// Exactly three decimal integers (optional sign, digits, within 32 bits, no blanks) separated by
// ':'; std::nullopt for anything else. The license model's parseTime over the text's UTF-8.
std::optional<std::array<int32_t, 3>> parseTime(const QString &text);

// As parseTime; raises AppError "'<text>' is not a valid time" when it fails.
std::array<int32_t, 3> StrToTime(const QString &text);
