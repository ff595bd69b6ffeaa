#pragma once

#include "license_model/license_values.h"

#include <cstdint>
#include <string>
#include <string_view>

// The pieces every JSON document of the tool is written from, so that strings, dates and lists
// are escaped and spaced one way.

// A JSON string literal with its quotes. Texts are bytes in whatever encoding their writer used:
// valid UTF-8 passes through, any other byte is written as \u00HH (its Latin-1 reading).
std::string jsonString(std::string_view bytes);

// {"month": M, "day": D, "year": Y}
std::string jsonDate(const DateValue &date);

// "[a, b, c]" with each item written by format.
template <typename Items, typename Format> std::string jsonList(const Items &items, Format format)
{
    std::string out = "[";
    bool first = true;
    for (const auto &item : items) {
        out += first ? "" : ", ";
        out += format(item);
        first = false;
    }
    return out + "]";
}

inline std::string jsonNumber(int32_t number)
{
    return std::to_string(number);
}

// A field's value: a string, a number or a date object.
std::string jsonFieldValue(const LicenseValues &values, FieldRef field);

// Every value of a license as one object with the arrays "char", "num", "date" and "ids"; element 0
// is variable 1. The changes the tool applies take this form back.
std::string licenseJson(const LicenseValues &values);
