// Fuzz target for what the vestlock tool reads from files an issuer hands it: the JSON reader with
// the changes built from it, and the CSV reader with the cell conversions. Whatever either reader
// accepts must read back the same after being written out again.
#include "license_model/changes_json.h"
#include "license_model/json_reader.h"
#include "vestlock_tool/csv_reader.h"

#include <cstdlib>
#include <string_view>

namespace {

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xf];
            out += hex[c & 0xf];
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Numbers are written with the text they were read with, so the round trip compares spellings
// rather than values; members keep their order and any duplicates.
std::string writeJson(const JsonValue &value)
{
    switch (value.type) {
    case JsonValue::Type::Null:
        return "null";
    case JsonValue::Type::Boolean:
        return value.boolean ? "true" : "false";
    case JsonValue::Type::Number:
        return value.text;
    case JsonValue::Type::String:
        return quoted(value.text);
    case JsonValue::Type::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < value.items.size(); ++i)
            out += (i ? "," : "") + writeJson(value.items[i]);
        return out + "]";
    }
    case JsonValue::Type::Object: {
        std::string out = "{";
        for (std::size_t i = 0; i < value.members.size(); ++i)
            out += (i ? "," : "") + quoted(value.members[i].name) + ":" + writeJson(value.members[i].value);
        return out + "}";
    }
    }
    return {};
}

// Quotes every field and doubles the quotes inside it, so commas, line breaks and quotes survive;
// a record of one empty field is written as "" and so is not skipped as a blank line.
std::string writeCsv(const CsvRecords &records)
{
    std::string out;
    for (const auto &record : records) {
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            out += i ? ",\"" : "\"";
            for (const char c : record.fields[i].text)
                out += c == '"' ? std::string("\"\"") : std::string(1, c);
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

void checkJson(std::string_view text)
{
    const auto parsed = readJson(text);
    const auto *value = std::get_if<JsonValue>(&parsed);
    if (!value)
        return;
    // The written form must parse and write back to the same text, a fixed point after one round
    // trip.
    const std::string written = writeJson(*value);
    const auto again = readJson(written);
    const auto *reread = std::get_if<JsonValue>(&again);
    if (!reread || writeJson(*reread) != written)
        std::abort();
    std::vector<InputProblem> problems;
    // Run only for what it does on odd input; its problems are ignored.
    changesFromJson(*value, problems);
}

void checkCsv(std::string_view text)
{
    const auto parsed = readCsv(text);
    const auto *records = std::get_if<CsvRecords>(&parsed);
    if (!records)
        return;
    // Only counts and texts are compared, since line numbers shift when blank lines are dropped
    // and records end in CR LF.
    const auto again = readCsv(writeCsv(*records));
    const auto *reread = std::get_if<CsvRecords>(&again);
    if (!reread || reread->size() != records->size())
        std::abort();
    for (std::size_t r = 0; r < records->size(); ++r) {
        const auto &a = (*records)[r].fields;
        const auto &b = (*reread)[r].fields;
        if (a.size() != b.size())
            std::abort();
        for (std::size_t f = 0; f < a.size(); ++f)
            if (a[f].text != b[f].text || a[f].line < (*records)[r].line)
                std::abort();
        // Each cell as a value of every kind, as a list of IDs, and as a computer given by ID or code.
        for (const auto &cell : a) {
            // date.4 is in the list as the field read as a time of day, so the
            // HOURS:MINUTES:SECONDS conversion is exercised too.
            for (const FieldRef field : {FieldRef{FieldKind::Character, 1}, FieldRef{FieldKind::Number, 1},
                                         FieldRef{FieldKind::Date, 1}, FieldRef{FieldKind::Date, 4}}) {
                FieldValue value;
                std::string problem;
                // Results are ignored; only a crash or an abort matters here.
                valueFromText(field, std::string(cell.text), value, problem);
            }
            std::vector<int32_t> ids;
            std::string problem;
            idsFromText(std::string(cell.text), ids, problem);
            ComputerEntry computer;
            std::string why;
            // Taken, or refused with a reason: never both, never neither.
            if (computerFromText(cell.text, computer, why) != why.empty())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every input goes through both readers; libFuzzer expects 0 as the return value.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkJson(text);
    checkCsv(text);
    return 0;
}
