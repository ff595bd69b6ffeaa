#include "command_line.h"

#include <charconv>

bool parseDecimal(const std::string &text, int32_t &value)
{
    // from_chars takes no '+', and must consume every character.
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    if (first == last)
        return false;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

bool parseKdf(const std::string &text, int32_t &strength)
{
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
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const auto slash = text.find('/', start);
        const bool last = part == 2;
        if (last != (slash == std::string::npos))
            return false;
        const auto end = last ? text.size() : slash;
        if (!parseDecimal(text.substr(start, end - start), date[part]))
            return false;
        start = end + 1;
    }
    return true;
}
