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

int32_t readLicense(int32_t handle, LicenseReport &contents)
{
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES; ++v) {
        char buffer[VL_CHAR_MAX + 1];
        if (const int32_t code = vl_getvarchar(handle, v, buffer); code != VL_OK)
            return code;
        contents.texts[v - 1] = buffer;
    }
    for (int32_t v = 1; v <= VL_NUM_VARIABLES; ++v)
        if (const int32_t code = vl_getvarnum(handle, v, &contents.numbers[v - 1]); code != VL_OK)
            return code;
    for (int32_t v = 1; v <= VL_DATE_VARIABLES; ++v) {
        auto &date = contents.dates[v - 1];
        if (const int32_t code = vl_getvardate(handle, v, &date.month, &date.day, &date.year); code != VL_OK)
            return code;
    }
    const int32_t count = contents.numbers[VL_NUM_COMPUTER_COUNT - 1];
    contents.ids.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int32_t position = 1; position <= count; ++position)
        if (const int32_t code = vl_copyget(handle, position, &contents.ids[position - 1]); code != VL_OK)
            return code;
    return VL_OK;
}

std::string fieldValueText(const LicenseReport &contents, FieldRef field)
{
    const auto index = static_cast<std::size_t>(field.variable - 1);
    switch (field.kind) {
    case FieldKind::Character:
        return textEscape(contents.texts.at(index));
    case FieldKind::Number:
        return std::to_string(contents.numbers.at(index));
    case FieldKind::Date: {
        const auto &date = contents.dates.at(index);
        const char *const separator = isTimeField(field) ? ":" : "/";
        return std::to_string(date.month) + separator + std::to_string(date.day) + separator +
               std::to_string(date.year);
    }
    case FieldKind::None:
        break;
    }
    return {};
}

std::string fieldValueJson(const LicenseReport &contents, FieldRef field)
{
    const auto index = static_cast<std::size_t>(field.variable - 1);
    switch (field.kind) {
    case FieldKind::Character:
        return jsonString(contents.texts.at(index));
    case FieldKind::Number:
        return std::to_string(contents.numbers.at(index));
    case FieldKind::Date: {
        const auto &d = contents.dates.at(index);
        return "{\"month\": " + std::to_string(d.month) + ", \"day\": " + std::to_string(d.day) +
               ", \"year\": " + std::to_string(d.year) + "}";
    }
    case FieldKind::None:
        break;
    }
    return "null";
}

std::string formatText(const LicenseReport &contents)
{
    std::string out;
    for (const FieldRef field : allFields())
        out += fieldLabel(field) + ": " + fieldValueText(contents, field) + "\n";
    for (std::size_t i = 0; i < contents.ids.size(); ++i)
        out += "id " + std::to_string(i + 1) + ": " + std::to_string(contents.ids[i]) + "\n";
    return out;
}

std::string formatJson(const LicenseReport &contents)
{
    const auto list = [](const auto &items, const auto &format) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + format(items[i]);
        return out + "]";
    };
    const auto number = [](int32_t n) { return std::to_string(n); };
    const auto date = [](const LicenseReport::Date &d) {
        return "{\"month\": " + std::to_string(d.month) + ", \"day\": " + std::to_string(d.day) +
               ", \"year\": " + std::to_string(d.year) + "}";
    };
    return "{\n  \"char\": " + list(contents.texts, jsonString) + ",\n  \"num\": " + list(contents.numbers, number) +
           ",\n  \"date\": " + list(contents.dates, date) + ",\n  \"ids\": " + list(contents.ids, number) + "\n}\n";
}
