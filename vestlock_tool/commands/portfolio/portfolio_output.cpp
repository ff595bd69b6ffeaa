/*
 * Turns portfolio records and events into what the subcommands print: a JSON array with one object
 * per line, an aligned table and a plain event log, with sortRecords ordering the records
 * beforehand. Paths, companies and users go through printableText for the table and the log, and
 * through jsonString for JSON. The table and the JSON read the same company and expiration fields
 * through LicenseRecord::text.
 */
#include "portfolio_output.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_model/utf8_text.h"

#include <algorithm>

namespace {

// Shared by the table and the JSON list: the company, then the Soft and Hard Expiration Date.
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

// Characters on a terminal, near enough for aligning: one per UTF-8 sequence.
std::size_t shownWidth(const std::string &text)
{
    // The count, not the byte size, so "Zürich" (6 characters, 7 bytes) is padded like a 6-letter
    // ASCII name.
    return characterCount(text);
}

std::string signerText(const LicenseRecord &record)
{
    // An unsigned record shows a blank column whatever signer holds.
    return record.isSigned ? record.signer : std::string();
}

// [ one object a line ]
std::string jsonLines(const std::vector<std::string> &objects)
{
    // Objects A and B give "[", then each on its own line after two spaces with a comma between,
    // then "]"; no objects give "[]" on one line.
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

std::string licensesJson(const std::vector<LicenseRecord> &records)
{
    std::vector<std::string> objects;
    for (const auto &record : records) {
        // A record never opened has no texts, so every promoted field is null while file, status
        // and signed_by are still written.
        const bool known = !record.texts.empty();
        std::string object = "{\"file\": " + jsonString(record.path) +
                             ", \"status\": " + jsonString(statusWord(record.status)) +
                             ", \"signed_by\": " + nullOr(jsonString(record.signer), record.isSigned);
        for (const FieldRef field : kPromoted) {
            const std::string text = record.text(field);
            std::string value;
            // Numbers go out unquoted, as their text; a date isoDate gives back empty for is null
            // even on an opened license.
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
    // The header row is always there and joins the width count, so each column is at least as wide
    // as its heading.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (std::size_t at = 0; at < row.size(); ++at)
            widths[at] = std::max(widths[at], shownWidth(row[at]));
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t at = 0; at < row.size(); ++at) {
            line += row[at];
            // Each column but the last gets its widest cell plus two spaces: width 10 and a
            // 4-character path leave 8 spaces.
            if (at + 1 < row.size())
                line += std::string(widths[at] - shownWidth(row[at]) + 2, ' ');
        }
        // A blank last cell, such as an unsigned license's signer, would leave the previous
        // column's padding at the line's end.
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
    // An unreadable number counts as 0; dates compare by ISO text, which orders them by day, an
    // empty date first.
    const auto key = [&](const LicenseRecord &record) -> std::pair<int64_t, std::string> {
        const std::string text = record.text(*field);
        if (field->kind == FieldKind::Number)
            return {parseDecimal(text).value_or(0), {}};
        if (field->kind == FieldKind::Date)
            return {0, isoDate(text)};
        return {0, foldedCase(text)};
    };
    // The stable sort keeps the incoming order among equal keys; the key is worked out again at
    // each comparison.
    std::stable_sort(records.begin(), records.end(),
                     [&](const LicenseRecord &a, const LicenseRecord &b) { return key(a) < key(b); });
}

// detail is written unquoted as it stands, so it is taken to be JSON text already; an empty detail
// becomes null.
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
