#pragma once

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

// One variable per line ("char 1: ...", "num 1: ...", "date 1: 12/31/2030"), then "id 1: ...".
// Control bytes and backslashes in texts are escaped so every value stays on its own line.
std::string formatText(const LicenseReport &contents);

// One JSON object with the arrays "char", "num", "date" and "ids"; element 0 is variable 1.
std::string formatJson(const LicenseReport &contents);

// A JSON string literal with its quotes. Texts are bytes in whatever encoding their writer used:
// valid UTF-8 passes through, any other byte is written as \u00HH (its Latin-1 reading).
std::string jsonString(const std::string &bytes);
