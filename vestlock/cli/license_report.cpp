/*
 * Turns a LicenseReport into its two printed forms, plain lines and JSON, along with the JSON
 * string quoting that the JSON form relies on; no state is shared between calls. formatText passes
 * each text through textEscape, which doubles backslashes and writes control bytes as \xHH.
 * formatJson passes each text through jsonString, which copies well-formed UTF-8 unchanged by
 * asking utf8Length how far the sequence at each high byte runs. Both forms print numbers, dates
 * and IDs with std::to_string. Variables are numbered from 1 in the order the arrays hold them.
 */
#include "license_report.h"

#include <cstdio>

namespace {

std::string hexEscape(const char *format, unsigned char byte)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, byte);
    return buffer;
}

std::string textEscape(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslashes are doubled, so a text holding the four characters \x0a prints as \\x0a and
        // stays distinct from an escaped line feed.
        if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7f)
            out += hexEscape("\\x%02x", byte);
        else
            out += c;
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8Length(const std::string &bytes, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    std::size_t length;
    // Only the first continuation byte has a narrowed range. After E0 it must be at least A0,
    // which rejects overlong forms. After ED it must be at most 9F, which rejects surrogates.
    // After F0 it must be at least 90, and after F4 at most 8F, which keeps code points within
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xbf; // range of the first continuation byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        // C0, C1, F5 to FF and the continuation bytes 80 to BF never begin a well-formed sequence.
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and this check runs before
    // any continuation byte is read.
    if (i + length > bytes.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xbf)
            return 0;
    return length;
}

} // namespace

std::string jsonString(const std::string &bytes)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            if (const std::size_t length = utf8Length(bytes, i)) {
                out.append(bytes, i, length);
                i += length;
            } else {
                out += hexEscape("\\u%04x", byte);
                ++i;
            }
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += hexEscape("\\u%04x", byte);
            else
                out += static_cast<char>(byte);
        }
        ++i;
    }
    return out + "\"";
}

std::string formatText(const LicenseReport &contents)
{
    std::string out;
    for (std::size_t i = 0; i < contents.texts.size(); ++i)
        out += "char " + std::to_string(i + 1) + ": " + textEscape(contents.texts[i]) + "\n";
    for (std::size_t i = 0; i < contents.numbers.size(); ++i)
        out += "num " + std::to_string(i + 1) + ": " + std::to_string(contents.numbers[i]) + "\n";
    for (std::size_t i = 0; i < contents.dates.size(); ++i) {
        const auto &date = contents.dates[i];
        out += "date " + std::to_string(i + 1) + ": " + std::to_string(date.month) + "/" + std::to_string(date.day) +
               "/" + std::to_string(date.year) + "\n";
    }
    for (std::size_t i = 0; i < contents.ids.size(); ++i)
        out += "id " + std::to_string(i + 1) + ": " + std::to_string(contents.ids[i]) + "\n";
    return out;
}

std::string formatJson(const LicenseReport &contents)
{
    // Joins the items with commas and calls format on each one, so one helper serves four arrays
    // of different element types.
    const auto list = [](const auto &items, const auto &format) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + format(items[i]);
        return out + "]";
    };
    // Serves both the number variables and the ID list, since both hold int32_t.
    const auto number = [](int32_t n) { return std::to_string(n); };
    const auto date = [](const LicenseReport::Date &d) {
        return "{\"month\": " + std::to_string(d.month) + ", \"day\": " + std::to_string(d.day) +
               ", \"year\": " + std::to_string(d.year) + "}";
    };
    return "{\n  \"char\": " + list(contents.texts, jsonString) + ",\n  \"num\": " + list(contents.numbers, number) +
           ",\n  \"date\": " + list(contents.dates, date) + ",\n  \"ids\": " + list(contents.ids, number) + "\n}\n";
}
