#pragma once

#include "field_names.h"

#include <vestlock.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Everything a license file holds, as read through the library, and its two printed forms.
struct LicenseReport {
    struct Date {
        int32_t month = 0;
        int32_t day = 0;
        int32_t year = 0;
    };

    std::array<std::string, VL_CHAR_VARIABLES> texts;
    std::array<int32_t, VL_NUM_VARIABLES> numbers{};
    std::array<Date, VL_DATE_VARIABLES> dates{};
    std::vector<int32_t> ids;
};

// Reads every variable and computer ID of an open license file; the library's code of the first
// failed read, or VL_OK.
int32_t readLicense(int32_t handle, LicenseReport &contents);

// One variable per line, key, caption and value ("char.1 Company Name: ACME", "char.22: ",
// "date.1 Soft Expiration Date: 12/31/2030"), then "id 1: ..." per computer ID.
std::string formatText(const LicenseReport &contents);

// A field's value as formatText shows it: control bytes and backslashes in texts escaped so every
// value stays on its own line, dates as MONTH/DAY/YEAR, "Last Used Time" as HOURS:MINUTES:SECONDS.
std::string fieldValueText(const LicenseReport &contents, FieldRef field);

// A field's value as JSON: a string, a number or {"month", "day", "year"}.
std::string fieldValueJson(const LicenseReport &contents, FieldRef field);

// One JSON object with the arrays "char", "num", "date" and "ids"; element 0 is variable 1.
std::string formatJson(const LicenseReport &contents);

// A JSON string literal with its quotes. Texts are bytes in whatever encoding their writer used:
// valid UTF-8 passes through, any other byte is written as \u00HH (its Latin-1 reading).
std::string jsonString(const std::string &bytes);
