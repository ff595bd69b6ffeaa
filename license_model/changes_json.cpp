/*
 * Turns a parsed JSON object into a LicenseChanges and collects every problem instead of stopping
 * at the first. JsonChangesReader walks the top-level members: the arrays char, num and date
 * address variables by position, ids replaces or edits the computer ID list, and any other member
 * name is looked up as a field. Each value is converted according to its kind and recorded once; a
 * later value for the same field, however it was named, is reported along with the line of the
 * first. The reader only holds references to the changes and the problem list it fills.
 */
#include "license_model/changes_json.h"

namespace {

class JsonChangesReader {
public:
    JsonChangesReader(LicenseChanges &changes, std::vector<InputProblem> &problems)
        : m_changes(changes), m_problems(problems)
    {
    }

    void read(const JsonValue &root)
    {
        // A non-object root is reported as a single problem and nothing is read, so the returned
        // changes stay empty.
        if (root.type != JsonValue::Type::Object) {
            problem(root.line, "",
                    std::string("the changes must be one JSON object {...}, not a ") + jsonTypeName(root.type));
            return;
        }
        // Members are handled in document order, so of two values for one field the first is kept
        // and the later one reported.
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

    void kindArray(const std::string &name, const JsonValue &array, FieldKind kind, int32_t count)
    {
        if (array.type != JsonValue::Type::Array) {
            problem(array.line, name, std::string("expected a list, not a ") + jsonTypeName(array.type));
            return;
        }
        // An overlong list is reported once, but its first count items are still used: with count
        // 33, a list of 35 items gives one problem and 33 reads.
        if (array.items.size() > static_cast<std::size_t>(count))
            problem(array.line, name,
                    "a list of " + std::to_string(array.items.size()) + " values; there are " + std::to_string(count) +
                        " " + name + " fields");
        for (std::size_t i = 0; i < array.items.size() && i < static_cast<std::size_t>(count); ++i) {
            if (array.items[i].type == JsonValue::Type::Null)
                continue; // null keeps the value
            // Item i is variable i + 1. Its name takes the form num[4], which appears if the same
            // field turns up twice.
            const FieldRef ref{kind, static_cast<int32_t>(i + 1)};
            field(ref, name + "[" + std::to_string(i) + "]", array.items[i]);
        }
    }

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
        // The ID count is kept apart in idCount rather than among the other values, yet a
        // duplicate of it is detected the same way.
        const bool countField = ref == kComputerIdCountField;
        const FieldValue *earlier =
            countField ? (m_changes.idCount ? &*m_changes.idCount : nullptr) : m_changes.find(ref);
        // A num item and a member naming the same field resolve to one FieldRef, so the second is
        // refused and its message cites the first's line.
        if (earlier) {
            problem(json.line, where,
                    "given twice (as \"" + name + "\" and on line " + std::to_string(earlier->line) + ")");
            return;
        }
        if (countField)
            m_changes.idCount = value;
        else
            m_changes.set(value);
    }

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
            // textValue then checks the copied text and can refuse it with a reason.
            return textValue(value.text, why);
        case FieldKind::Number:
            return jsonInt32(json, value.number, why);
        case FieldKind::Date:
            // A date given as a string goes through valueFromText, which receives the field so
            // that the time field can be read as a time. A date given as an object must hold all
            // three parts.
            if (json.type == Type::String)
                return valueFromText(ref, json.text, value, why);
            if (json.type == Type::Object)
                return dateObject(json, value.date, why);
            // The expected form named in the message depends on whether the field is the
            // time-of-day one.
            why = std::string("expected a date as \"") +
                  (isTimeField(ref) ? "HOURS:MINUTES:SECONDS" : "MONTH/DAY/YEAR") +
                  "\" or {\"month\", \"day\", \"year\"}, not a " + jsonTypeName(json.type);
            return false;
        case FieldKind::None:
            break;
        }
        // Kind None, or any value outside the enum, falls through to here and is refused.
        why = "not a field";
        return false;
    }

    // The form "show --json" prints; its three integers are stored as given, as "vestlock set" does.
    static bool dateObject(const JsonValue &json, std::array<int32_t, 3> &date, std::string &why)
    {
        static const char *const parts[] = {"month", "day", "year"};
        bool seen[3] = {};
        for (const auto &[name, part] : json.members) {
            // index stays -1 for a key that is none of the three part names.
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
            // Each part must be a 32-bit integer, and its error is prefixed with the part's name,
            // e.g. "day: ...".
            if (!jsonInt32(part, date[index], partWhy)) {
                why = std::string(parts[index]) + ": " + partWhy;
                return false;
            }
        }
        // Missing parts are checked only after all members, so an unknown or repeated key is
        // reported first.
        for (int i = 0; i < 3; ++i) {
            if (!seen[i]) {
                why =
                    std::string("a date object needs \"month\", \"day\" and \"year\"; \"") + parts[i] + "\" is missing";
                return false;
            }
        }
        return true;
    }

    void idList(const std::string &where, const JsonValue &list, std::vector<ComputerId> &ids)
    {
        if (list.type != JsonValue::Type::Array) {
            problem(list.line, where, std::string("expected a list of computer IDs, not a ") + jsonTypeName(list.type));
            return;
        }
        // Bad items are reported one by one while good ones are still kept, each with its own
        // line.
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
        // m_idsLine holds the line of the first ids member; 0 means none has been seen yet.
        if (m_idsLine) {
            problem(value.line, "ids", "given twice (also on line " + std::to_string(m_idsLine) + ")");
            return;
        }
        m_idsLine = value.line;
        // A bare list replaces the whole ID list: replaceIds is set and the list goes into addIds.
        // An object instead adds and removes IDs without replacing the list.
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
        // Every add or remove list found is appended to its vector.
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

LicenseChanges changesFromJson(const JsonValue &root, std::vector<InputProblem> &problems)
{
    LicenseChanges changes;
    // The temporary reader fills changes and problems during read and is gone before changes is
    // returned.
    JsonChangesReader(changes, problems).read(root);
    return changes;
}
