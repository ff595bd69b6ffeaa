/*
 * Turns typed input into LicenseChanges after checking every value against its field's kind: texts
 * of at most VL_CHAR_MAX bytes without NUL, 32-bit decimal numbers, calendar dates, or times of
 * day for the time field. JSON input goes through JsonChangesReader, which walks the root object's
 * members, reads the "char", "num" and "date" lists by position, "ids" as a whole list or as add
 * and remove lists, and other members by field name. Each value passes through one field step that
 * rejects a field given twice. Problems are appended and reading goes on, so one pass reports them
 * all; valueFromText and idsFromText apply the same checks to text cells.
 */
#include "license_changes.h"

#include "command_line.h"

#include <cstring>

namespace {

// The computer count is held in LicenseChanges::idCount rather than in values, so its duplicate
// check looks there.
constexpr FieldRef idCountField{FieldKind::Number, VL_NUM_COMPUTER_COUNT};

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2023 are not.
bool isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12 because it indexes the table; dateFromText checks that range before
// calling.
int32_t daysInMonth(int32_t month, int32_t year)
{
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Three decimal integers joined by separator.
bool threeParts(const std::string &text, char separator, std::array<int32_t, 3> &parts)
{
    // Splits at the first two separators and requires the third part to run to the end with no
    // separator left: "12/31/2024" gives {12, 31, 2024}, while "1/2" and "1/2/3/4" fail.
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const auto end = part == 2 ? text.size() : text.find(separator, start);
        if (end == std::string::npos || (part == 2 && text.find(separator, start) != std::string::npos))
            return false;
        if (!parseDecimal(text.substr(start, end - start), parts[part]))
            return false;
        start = end + 1;
    }
    return true;
}

bool dateFromText(FieldRef field, const std::string &text, std::array<int32_t, 3> &date, std::string &problem)
{
    if (isTimeField(field)) {
        if (!threeParts(text, ':', date) || date[0] < 0 || date[0] > 23 || date[1] < 0 || date[1] > 59 ||
            date[2] < 0 || date[2] > 59) {
            problem = "\"" + text + "\" is not a time HOURS:MINUTES:SECONDS (0:0:0 to 23:59:59)";
            return false;
        }
        return true;
    }
    if (!threeParts(text, '/', date)) {
        problem = "\"" + text + "\" is not a date MONTH/DAY/YEAR";
        return false;
    }
    // 0/0/0 is let through unchanged as the value that clears the date; any other date must exist
    // in the calendar.
    if (date == std::array<int32_t, 3>{0, 0, 0})
        return true;
    const auto [month, day, year] = date;
    // month is checked before daysInMonth is reached, so the table is never read out of range;
    // "2/29/2023" fails because February 2023 has 28 days.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) {
        problem = "\"" + text + "\" is not a date of the calendar (MONTH/DAY/YEAR; 0/0/0 clears it)";
        return false;
    }
    return true;
}

bool textValue(const std::string &text, std::string &problem)
{
    // Counts bytes, not characters, so a multi-byte UTF-8 text reaches the limit sooner than its
    // character count suggests.
    if (text.size() > VL_CHAR_MAX) {
        problem = "a text of " + std::to_string(text.size()) + " bytes; at most " + std::to_string(VL_CHAR_MAX) +
                  " fit";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        problem = "a text may not hold a NUL character";
        return false;
    }
    return true;
}

// Fills the caller's LicenseChanges and problem list, both held by reference, so they must outlive
// the reader; changesFromJson uses it for one statement only.
class JsonChangesReader {
public:
    JsonChangesReader(LicenseChanges &changes, std::vector<InputProblem> &problems)
        : m_changes(changes), m_problems(problems)
    {
    }

    void read(const JsonValue &root)
    {
        // A root that is not an object yields a single problem and no changes.
        if (root.type != JsonValue::Type::Object) {
            problem(root.line, "", std::string("the changes must be one JSON object {...}, not a ") +
                                       jsonTypeName(root.type));
            return;
        }
        for (const auto &[name, value] : root.members) {
            if (name == "char")
                kindArray(name, value, FieldKind::Character, VL_CHAR_VARIABLES);
            else if (name == "num")
                kindArray(name, value, FieldKind::Number, VL_NUM_VARIABLES);
            else if (name == "date")
                kindArray(name, value, FieldKind::Date, VL_DATE_VARIABLES);
            else if (name == "ids")
                ids(value);
            else if (const FieldLookup found = findField(name); found.field)
                field(*found.field, name, value);
            else
                problem(value.line, "", found.problem);
        }
    }

private:
    void problem(int line, const std::string &where, const std::string &message)
    {
        m_problems.push_back({line, where, message});
    }

    // Maps list position i to field number i + 1, so "num": [null, 5] sets only the second Number
    // field. A list longer than count is reported once, yet its first count items are still read.
    void kindArray(const std::string &name, const JsonValue &array, FieldKind kind, int32_t count)
    {
        if (array.type != JsonValue::Type::Array) {
            problem(array.line, name, std::string("expected a list, not a ") + jsonTypeName(array.type));
            return;
        }
        if (array.items.size() > static_cast<std::size_t>(count))
            problem(array.line, name,
                    "a list of " + std::to_string(array.items.size()) + " values; there are " +
                        std::to_string(count) + " " + name + " fields");
        for (std::size_t i = 0; i < array.items.size() && i < static_cast<std::size_t>(count); ++i) {
            if (array.items[i].type == JsonValue::Type::Null)
                continue; // null keeps the value
            const FieldRef ref{kind, static_cast<int32_t>(i + 1)};
            field(ref, name + "[" + std::to_string(i) + "]", array.items[i]);
        }
    }

    // Converts one value and stores it unless the same field was already given, whether by list
    // position or by name; the problem then names this spelling and the earlier line. Nothing is
    // stored when conversion fails.
    void field(FieldRef ref, const std::string &name, const JsonValue &json)
    {
        const std::string where = fieldLabel(ref);
        FieldValue value;
        value.field = ref;
        value.line = json.line;
        std::string why;
        if (!convert(ref, json, value, why)) {
            problem(json.line, where, why);
            return;
        }
        const bool countField = ref == idCountField;
        const FieldValue *earlier = countField ? (m_changes.idCount ? &*m_changes.idCount : nullptr)
                                               : m_changes.find(ref);
        if (earlier) {
            problem(json.line, where, "given twice (as \"" + name + "\" and on line " + std::to_string(earlier->line) +
                                          ")");
            return;
        }
        if (countField)
            m_changes.idCount = value;
        else
            m_changes.set(value);
    }

    // Character needs a JSON string, Number an integer jsonInt32 accepts, and Date a string in the
    // field's text form or a month/day/year object.
    static bool convert(FieldRef ref, const JsonValue &json, FieldValue &value, std::string &why)
    {
        using Type = JsonValue::Type;
        switch (ref.kind) {
        case FieldKind::Character:
            if (json.type != Type::String) {
                why = std::string("expected a text, not a ") + jsonTypeName(json.type);
                return false;
            }
            value.text = json.text;
            return textValue(value.text, why);
        case FieldKind::Number:
            return jsonInt32(json, value.number, why);
        case FieldKind::Date:
            if (json.type == Type::String)
                return dateFromText(ref, json.text, value.date, why);
            if (json.type == Type::Object)
                return dateObject(json, value.date, why);
            why = std::string("expected a date as \"") + (isTimeField(ref) ? "HOURS:MINUTES:SECONDS" : "MONTH/DAY/YEAR") +
                  "\" or {\"month\", \"day\", \"year\"}, not a " + jsonTypeName(json.type);
            return false;
        case FieldKind::None:
            break;
        }
        why = "not a field";
        return false;
    }

    // The form "show --json" prints; its three integers are stored as given, as "vestlock set" does.
    static bool dateObject(const JsonValue &json, std::array<int32_t, 3> &date, std::string &why)
    {
        static const char *const parts[] = {"month", "day", "year"};
        bool seen[3] = {};
        // Every member must be one of the three names and appear once; the first bad member ends
        // the check.
        for (const auto &[name, part] : json.members) {
            int index = -1;
            for (int i = 0; i < 3; ++i)
                if (name == parts[i])
                    index = i;
            if (index < 0) {
                why = "a date object has only \"month\", \"day\" and \"year\", not \"" + name + "\"";
                return false;
            }
            if (seen[index]) {
                why = "\"" + name + "\" given twice";
                return false;
            }
            seen[index] = true;
            std::string partWhy;
            if (!jsonInt32(part, date[index], partWhy)) {
                why = std::string(parts[index]) + ": " + partWhy;
                return false;
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!seen[i]) {
                why = std::string("a date object needs \"month\", \"day\" and \"year\"; \"") + parts[i] + "\" is missing";
                return false;
            }
        }
        return true;
    }

    // A bad item is reported and skipped, while the other IDs are still appended in list order.
    void idList(const std::string &where, const JsonValue &list, std::vector<ComputerId> &ids)
    {
        if (list.type != JsonValue::Type::Array) {
            problem(list.line, where, std::string("expected a list of computer IDs, not a ") + jsonTypeName(list.type));
            return;
        }
        for (const auto &item : list.items) {
            ComputerId id;
            id.line = item.line;
            std::string why;
            if (jsonInt32(item, id.id, why))
                ids.push_back(id);
            else
                problem(item.line, where, "computer ID: " + why);
        }
    }

    void ids(const JsonValue &value)
    {
        // m_idsLine is the line of the first "ids" member, 0 before one is read, so a second "ids"
        // is rejected whole.
        if (m_idsLine) {
            problem(value.line, "ids", "given twice (also on line " + std::to_string(m_idsLine) + ")");
            return;
        }
        m_idsLine = value.line;
        // A plain list replaces the file's IDs; the object form adds and removes instead, and an
        // unknown member is reported while the rest are still read.
        if (value.type == JsonValue::Type::Array) {
            m_changes.replaceIds = true;
            idList("ids", value, m_changes.addIds);
            return;
        }
        if (value.type != JsonValue::Type::Object) {
            problem(value.line, "ids",
                    std::string("expected a list of IDs or {\"add\": [...], \"remove\": [...]}, not a ") +
                        jsonTypeName(value.type));
            return;
        }
        for (const auto &[name, list] : value.members) {
            if (name == "add")
                idList("ids.add", list, m_changes.addIds);
            else if (name == "remove")
                idList("ids.remove", list, m_changes.removeIds);
            else
                problem(list.line, "ids", "\"ids\" takes \"add\" and \"remove\", not \"" + name + "\"");
        }
    }

    LicenseChanges &m_changes;
    std::vector<InputProblem> &m_problems;
    int m_idsLine = 0;
};

} // namespace

// Linear search: a value for a field already present overwrites it in place, keeping its position,
// otherwise it is appended, so values holds each field at most once.
void LicenseChanges::set(const FieldValue &value)
{
    for (auto &existing : values) {
        if (existing.field == value.field) {
            existing = value;
            return;
        }
    }
    values.push_back(value);
}

// Returns a pointer into values, which an appending set() may invalidate; nullptr when the field
// has no value.
const FieldValue *LicenseChanges::find(FieldRef field) const
{
    for (const auto &existing : values)
        if (existing.field == field)
            return &existing;
    return nullptr;
}

LicenseChanges changesFromJson(const JsonValue &root, std::vector<InputProblem> &problems)
{
    LicenseChanges changes;
    JsonChangesReader(changes, problems).read(root);
    return changes;
}

bool valueFromText(FieldRef field, const std::string &text, FieldValue &value, std::string &problem)
{
    value.field = field;
    switch (field.kind) {
    // The text is taken as given, without trimming; readRow passes only non-empty cells here.
    case FieldKind::Character:
        value.text = text;
        return textValue(text, problem);
    case FieldKind::Number:
        if (!parseDecimal(text, value.number)) {
            problem = "\"" + text + "\" is not a whole number from -2147483648 to 2147483647";
            return false;
        }
        return true;
    case FieldKind::Date:
        return dateFromText(field, text, value.date, problem);
    case FieldKind::None:
        break;
    }
    problem = "not a field";
    return false;
}

// Appends to ids without clearing it and stops at the first word that is not a number. Runs of
// separators are skipped, so "12; 7\n30" gives 12, 7, 30, and a text of only blanks gives no IDs
// and succeeds.
bool idsFromText(const std::string &text, std::vector<int32_t> &ids, std::string &problem)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ';' || c == '\n' || c == '\r'; };
        if (separator(text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && !separator(text[end]))
            ++end;
        int32_t id = 0;
        const std::string word = text.substr(start, end - start);
        if (!parseDecimal(word, id)) {
            problem = "\"" + word + "\" is not a computer ID (a whole number from -2147483648 to 2147483647)";
            return false;
        }
        ids.push_back(id);
        start = end;
    }
    return true;
}
