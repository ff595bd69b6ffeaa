/*
 * Converts single command-line words into numbers, key-derivation strengths and dates, each
 * reporting failure by returning false.
 */
#include "command_line.h"

#include "license_model/field_names.h"
#include "license_model/license_changes.h"
#include "license_model/value_text.h"

#include <algorithm>

bool parseDecimal(const std::string &text, int32_t &value)
{
    // Delegates to the string_view overload; value is left unchanged when parsing fails.
    const auto parsed = parseDecimal(std::string_view(text));
    if (parsed)
        value = *parsed;
    return parsed.has_value();
}

bool parseKdf(const std::string &text, int32_t &strength)
{
    // Any other word, including other capitalizations, is refused and strength is left unchanged.
    if (text == "min")
        strength = VL_KDF_MIN;
    else if (text == "interactive")
        strength = VL_KDF_INTERACTIVE;
    else if (text == "moderate")
        strength = VL_KDF_MODERATE;
    else
        return false;
    return true;
}

bool parseDate(const std::string &text, int32_t (&date)[3])
{
    // A date is stored as given, so each part is any signed 32-bit number, not only a calendar's.
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const auto slash = text.find('/', start);
        const bool last = part == 2;
        // Parts 0 and 1 must end at a slash and part 2 must have none: "1/2" fails at part 1,
        // "1/2/3/4" fails at part 2.
        if (last != (slash == std::string::npos))
            return false;
        const auto end = last ? text.size() : slash;
        // Earlier parts may already be written into date when a later one fails.
        if (!parseDecimal(text.substr(start, end - start), date[part]))
            return false;
        start = end + 1;
    }
    return true;
}
