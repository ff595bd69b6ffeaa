#include "portfolio_output.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_model/utf8_text.h"

#include <algorithm>

namespace {

constexpr FieldRef kCompany{FieldKind::Character, 1};
constexpr FieldRef kSoft{FieldKind::Date, 1};
constexpr FieldRef kHard{FieldKind::Date, 2};

// The fields list --json names, in order.
const FieldRef kPromoted[] = {kCompany,
                              {FieldKind::Character, 2},
                              {FieldKind::Character, 8},
                              {FieldKind::Number, 1},
                              {FieldKind::Number, 5},
                              {FieldKind::Number, 7},
                              kSoft,
                              kHard};

std::string hex(unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// Characters on a terminal, near enough for aligning: one per UTF-8 sequence.
std::size_t shownWidth(const std::string &text)
{
    return characterCount(text);
}

std::string signerText(const LicenseRecord &record)
{
    return record.isSigned ? record.signer : std::string();
}

// [ one object a line ]
std::string jsonLines(const std::vector<std::string> &objects)
{
    std::string out = "[";
    for (std::size_t at = 0; at < objects.size(); ++at)
        out += (at ? ",\n  " : "\n  ") + objects[at];
    return out + (objects.empty() ? "]\n" : "\n]\n");
}

std::string nullOr(const std::string &json, bool known)
{
    return known ? json : "null";
}

} // namespace

std::string printableText(std::string_view bytes)
{
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = utf8SequenceLength(bytes, at);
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
    return row + "\r\n";
}

std::string fieldColumn(FieldRef field)
{
    const std::string caption = fieldCaption(field);
    if (caption.empty())
        return fieldKey(field);
    const auto all = allFields();
    const auto shared = std::count_if(
        all.begin(), all.end(), [&](FieldRef other) { return foldedCase(fieldCaption(other)) == foldedCase(caption); });
    if (shared < 2)
        return caption;
    const std::string key = fieldKey(field);
    return key.substr(0, key.find('.')) + ":" + caption;
}

std::string licensesCsv(const std::vector<LicenseRecord> &records)
{
    std::vector<std::string> header{"File", "Status", "Signed By"};
    for (const FieldRef field : allFields())
        header.push_back(fieldColumn(field));
    std::string out = csvRow(header);
    for (const auto &record : records) {
        std::vector<std::string> row{record.path, statusWord(record.status), signerText(record)};
        for (const FieldRef field : allFields())
            row.push_back(record.text(field));
        out += csvRow(row);
    }
    return out;
}

std::string licensesJson(const std::vector<LicenseRecord> &records)
{
    std::vector<std::string> objects;
    for (const auto &record : records) {
        const bool known = !record.texts.empty();
        std::string object = "{\"file\": " + jsonString(record.path) +
                             ", \"status\": " + jsonString(statusWord(record.status)) +
                             ", \"signed_by\": " + nullOr(jsonString(record.signer), record.isSigned);
        for (const FieldRef field : kPromoted) {
            const std::string text = record.text(field);
            std::string value;
            if (field.kind == FieldKind::Number)
                value = nullOr(text, known);
            else if (field.kind == FieldKind::Date)
                value = nullOr(jsonString(isoDate(text)), known && !isoDate(text).empty());
            else
                value = nullOr(jsonString(text), known);
            object += ", " + jsonString(fieldKey(field)) + ": " + value;
        }
        objects.push_back(object + "}");
    }
    return jsonLines(objects);
}

std::string licensesTable(const std::vector<LicenseRecord> &records)
{
    std::vector<std::vector<std::string>> rows{
        {"FILE", "STATUS", "COMPANY", "SOFT EXPIRY", "HARD EXPIRY", "SIGNED BY"}};
    for (const auto &record : records)
        rows.push_back({printableText(record.path), statusWord(record.status), printableText(record.text(kCompany)),
                        isoDate(record.text(kSoft)), isoDate(record.text(kHard)), signerText(record)});
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (std::size_t at = 0; at < row.size(); ++at)
            widths[at] = std::max(widths[at], shownWidth(row[at]));
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t at = 0; at < row.size(); ++at) {
            line += row[at];
            if (at + 1 < row.size())
                line += std::string(widths[at] - shownWidth(row[at]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

void sortRecords(std::vector<LicenseRecord> &records, std::optional<FieldRef> field)
{
    if (!field)
        return;
    const auto key = [&](const LicenseRecord &record) -> std::pair<int64_t, std::string> {
        const std::string text = record.text(*field);
        if (field->kind == FieldKind::Number)
            return {parseDecimal(text).value_or(0), {}};
        if (field->kind == FieldKind::Date)
            return {0, isoDate(text)};
        return {0, foldedCase(text)};
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const LicenseRecord &a, const LicenseRecord &b) { return key(a) < key(b); });
}

std::string eventsJson(const std::vector<PortfolioEvent> &events)
{
    std::vector<std::string> objects;
    for (const auto &event : events)
        objects.push_back("{\"time\": " + jsonString(event.time) + ", \"user\": " + jsonString(event.user) +
                          ", \"file\": " + jsonString(event.path) + ", \"kind\": " + jsonString(eventWord(event.kind)) +
                          ", \"detail\": " + (event.detail.empty() ? std::string("null") : event.detail) + "}");
    return jsonLines(objects);
}

std::string eventsText(const std::vector<PortfolioEvent> &events)
{
    std::string out;
    for (const auto &event : events) {
        out += event.time + "  " + printableText(event.user) + "  " + eventWord(event.kind) + "  " +
               printableText(event.path) + "\n";
        if (!event.detail.empty())
            out += "    " + printableText(event.detail) + "\n";
    }
    return out;
}
