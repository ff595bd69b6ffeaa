#include "license_model/json_writer.h"

#include <cstdio>

namespace {

std::string unicodeEscape(unsigned char byte)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
    return buffer;
}

// Length of the well-formed UTF-8 sequence at bytes[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
std::size_t utf8Length(std::string_view bytes, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    std::size_t length;
    // The first continuation byte's range narrows for some leads: after 0xE0 it starts at 0xA0 and
    // after 0xF0 at 0x90, ruling out overlong forms; after 0xED it ends at 0x9F, ruling out
    // surrogates; after 0xF4 at 0x8F, stopping at U+10FFFF.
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
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this is checked before any
    // continuation byte is read.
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

std::string jsonString(std::string_view bytes)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            if (const std::size_t length = utf8Length(bytes, i)) {
                out.append(bytes, i, length);
                i += length;
            } else {
                out += unicodeEscape(byte);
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
                out += unicodeEscape(byte);
            else
                out += static_cast<char>(byte);
        }
        ++i;
    }
    return out + "\"";
}

std::string jsonDate(const DateValue &date)
{
    return "{\"month\": " + jsonNumber(date[0]) + ", \"day\": " + jsonNumber(date[1]) +
           ", \"year\": " + jsonNumber(date[2]) + "}";
}

std::string jsonFieldValue(const LicenseValues &values, FieldRef field)
{
    // Variables are 1-based and the arrays 0-based; at() throws std::out_of_range for a variable
    // outside its array.
    const auto i = static_cast<std::size_t>(field.variable - 1);
    switch (field.kind) {
    case FieldKind::Character:
        return jsonString(values.chars.at(i));
    case FieldKind::Number:
        return jsonNumber(values.nums.at(i));
    case FieldKind::Date:
        return jsonDate(values.dates.at(i));
    case FieldKind::None:
        break;
    }
    return "null";
}

std::string licenseJson(const LicenseValues &values)
{
    const auto string = [](const std::string &text) { return jsonString(text); };
    return "{\n  \"char\": " + jsonList(values.chars, string) + ",\n  \"num\": " + jsonList(values.nums, jsonNumber) +
           ",\n  \"date\": " + jsonList(values.dates, jsonDate) + ",\n  \"ids\": " + jsonList(values.ids, jsonNumber) +
           "\n}\n";
}
