#include "license_diff.h"

#include <map>

namespace {

bool sameValue(const LicenseReport &a, const LicenseReport &b, FieldRef field)
{
    const auto i = static_cast<std::size_t>(field.variable - 1);
    switch (field.kind) {
    case FieldKind::Character:
        return a.texts[i] == b.texts[i];
    case FieldKind::Number:
        return a.numbers[i] == b.numbers[i];
    case FieldKind::Date:
        return a.dates[i].month == b.dates[i].month && a.dates[i].day == b.dates[i].day &&
               a.dates[i].year == b.dates[i].year;
    case FieldKind::None:
        break;
    }
    return true;
}

std::string numberList(const std::vector<int32_t> &ids)
{
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? ", " : "") + std::to_string(ids[i]);
    return out + "]";
}

} // namespace

LicenseDiff compareLicenses(const LicenseReport &a, const LicenseReport &b)
{
    LicenseDiff diff;
    for (const FieldRef field : allFields())
        if (!sameValue(a, b, field))
            diff.fields.push_back(field);

    // Counted per ID, so a duplicate held twice in one file and once in the other shows once.
    std::map<int32_t, int> balance;
    for (const int32_t id : a.ids)
        ++balance[id];
    for (const int32_t id : b.ids)
        --balance[id];
    for (const int32_t id : a.ids)
        if (balance[id] > 0)
            diff.onlyA.push_back(id), --balance[id];
    for (const int32_t id : b.ids)
        if (balance[id] < 0)
            diff.onlyB.push_back(id), ++balance[id];
    return diff;
}

std::string formatDiffText(const LicenseDiff &diff, const LicenseReport &a, const LicenseReport &b)
{
    std::string out;
    for (const FieldRef field : diff.fields) {
        const std::string label = fieldLabel(field) + ": ";
        out += "< " + label + fieldValueText(a, field) + "\n";
        out += "> " + label + fieldValueText(b, field) + "\n";
    }
    for (const int32_t id : diff.onlyA)
        out += "< id " + std::to_string(id) + "\n";
    for (const int32_t id : diff.onlyB)
        out += "> id " + std::to_string(id) + "\n";
    return out;
}

std::string formatDiffJson(const LicenseDiff &diff, const LicenseReport &a, const LicenseReport &b)
{
    std::string out = "{\n  \"fields\": [";
    for (std::size_t i = 0; i < diff.fields.size(); ++i) {
        const FieldRef field = diff.fields[i];
        out += std::string(i ? "," : "") + "\n    {\"key\": \"" + fieldKey(field) +
               "\", \"caption\": " + jsonString(fieldCaption(field)) + ", \"a\": " + fieldValueJson(a, field) +
               ", \"b\": " + fieldValueJson(b, field) + "}";
    }
    out += diff.fields.empty() ? "]" : "\n  ]";
    out += ",\n  \"ids\": {\"only_a\": " + numberList(diff.onlyA) + ", \"only_b\": " + numberList(diff.onlyB) +
           "}\n}\n";
    return out;
}
