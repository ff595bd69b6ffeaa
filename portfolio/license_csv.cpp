/*
 * Turns license records into CSV text. Each cell is first made printable, with control bytes,
 * malformed UTF-8 and backslashes escaped, and then quoted where needed. The header names each
 * field by its caption; where captions collide, the field's kind is put in front.
 */
#include "portfolio/license_csv.h"

#include "license_model/field_names.h"
#include "license_model/utf8_text.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string hex(unsigned char byte)
{
    // "\x", two hex digits and the terminator fill the five chars exactly.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

} // namespace

std::string printableText(std::string_view bytes)
{
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = utf8SequenceLength(bytes, at);
        // A control byte, or a byte that starts no valid sequence (length 0), is escaped alone and
        // the scan goes on at the next byte: 0xff followed by 'a' gives \xff then a.
        if (byte < 0x20 || byte == 0x7f || length == 0) {
            out += hex(byte);
            ++at;
        } else if (byte == '\\') {
            out += "\\\\";
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

std::string csvRow(const std::vector<std::string> &cells)
{
    std::string row;
    for (std::size_t at = 0; at < cells.size(); ++at) {
        const std::string cell = printableText(cells[at]);
        // The quote test runs on the printable text, so an escaped control byte never forces
        // quoting.
        const bool quoted = cell.find_first_of(",\"") != std::string::npos ||
                            (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
        if (at)
            row += ',';
        if (!quoted) {
            row += cell;
            continue;
        }
        row += '"';
        for (const char c : cell)
            row += c == '"' ? std::string("\"\"") : std::string(1, c);
        row += '"';
    }
    // Every row ends in CR LF, the last one included.
    return row + "\r\n";
}

std::string fieldColumn(FieldRef field)
{
    const std::string caption = fieldCaption(field);
    if (caption.empty())
        return fieldKey(field);
    const auto all = allFields();
    // Captions are compared case folded, and the count includes the field itself, so shared < 2
    // means no other field has that caption. Otherwise the key's part before its first dot goes in
    // front, so key num.5 gives "num:" plus the caption.
    const auto shared = std::count_if(
        all.begin(), all.end(), [&](FieldRef other) { return foldedCase(fieldCaption(other)) == foldedCase(caption); });
    if (shared < 2)
        return caption;
    const std::string key = fieldKey(field);
    return key.substr(0, key.find('.')) + ":" + caption;
}

std::string licensesCsvHeader()
{
    std::vector<std::string> header{"File", "Status", "Signed By"};
    for (const FieldRef field : allFields())
        header.push_back(fieldColumn(field));
    return csvRow(header);
}

std::string licensesCsvRows(const std::vector<LicenseRecord> &records)
{
    std::string out;
    for (const auto &record : records) {
        std::vector<std::string> row{record.path, statusWord(record.status),
                                     record.isSigned ? record.signer : std::string()};
        for (const FieldRef field : allFields())
            row.push_back(record.text(field));
        out += csvRow(row);
    }
    return out;
}

std::string licensesCsv(const std::vector<LicenseRecord> &records)
{
    return licensesCsvHeader() + licensesCsvRows(records);
}
