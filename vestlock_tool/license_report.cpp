/*
 * Builds the plain-text listing of a license: one line per field from allFields(), label then
 * shown value, then each computer ID numbered from 1. Character values pass through textEscape, so
 * a newline or control byte inside a value cannot split or fake a line.
 */
#include "license_report.h"

#include <cstdio>

namespace {

std::string textEscape(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Doubling backslashes keeps a literal "\x0a" in a value (shown as "\\x0a") apart from an
        // escaped newline byte (shown as "\x0a").
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string shownValueText(const LicenseValues &contents, FieldRef field)
{
    const std::string text = fieldValueText(contents, field);
    return field.kind == FieldKind::Character ? textEscape(text) : text;
}

std::string formatText(const LicenseValues &contents)
{
    std::string out;
    for (const FieldRef field : allFields())
        out += fieldLabel(field) + ": " + shownValueText(contents, field) + "\n";
    for (std::size_t i = 0; i < contents.ids.size(); ++i)
        out += "id " + std::to_string(i + 1) + ": " + std::to_string(contents.ids[i]) + "\n";
    return out;
}
