/*
 * Compares the values of two license files and renders the difference as text lines or as JSON.
 * Fields count as different when their value texts differ, and computer IDs are compared as
 * counted multisets, so their order does not matter. Both formatters walk the same LicenseDiff,
 * fields first and then IDs.
 */
#include "license_diff.h"

#include "license_model/json_writer.h"

#include <map>

LicenseDiff compareLicenses(const LicenseValues &a, const LicenseValues &b)
{
    LicenseDiff diff;
    // Equality is judged on the value text fieldValueText gives, not on the stored representation.
    for (const FieldRef field : allFields())
        if (fieldValueText(a, field) != fieldValueText(b, field))
            diff.fields.push_back(field);

    // Counted per ID, so a duplicate held twice in one file and once in the other shows once.
    std::map<int32_t, int> balance;
    // Net count per ID, positive when a holds more copies. With a = {5, 5, 7} and b = {5, 9} this
    // gives 5 → 1, 7 → 1 and 9 → -1, so onlyA becomes {5, 7} and onlyB {9}, each in its file's
    // order.
    for (const int32_t id : a.ids)
        ++balance[id];
    for (const int32_t id : b.ids)
        --balance[id];
    // Each surplus copy is taken once while the balance is worked back toward 0, so the second 5
    // is skipped.
    for (const int32_t id : a.ids)
        if (balance[id] > 0)
            diff.onlyA.push_back(id), --balance[id];
    for (const int32_t id : b.ids)
        if (balance[id] < 0)
            diff.onlyB.push_back(id), ++balance[id];
    return diff;
}

std::string formatDiffText(const LicenseDiff &diff, const LicenseValues &a, const LicenseValues &b)
{
    std::string out;
    for (const FieldRef field : diff.fields) {
        const std::string label = fieldLabel(field) + ": ";
        out += "< " + label + shownValueText(a, field) + "\n";
        out += "> " + label + shownValueText(b, field) + "\n";
    }
    for (const int32_t id : diff.onlyA)
        out += "< id " + std::to_string(id) + "\n";
    for (const int32_t id : diff.onlyB)
        out += "> id " + std::to_string(id) + "\n";
    return out;
}

std::string formatDiffJson(const LicenseDiff &diff, const LicenseValues &a, const LicenseValues &b,
                           const std::string &signature)
{
    std::string out = "{\n  \"fields\": [";
    for (std::size_t i = 0; i < diff.fields.size(); ++i) {
        const FieldRef field = diff.fields[i];
        out += std::string(i ? "," : "") + "\n    {\"key\": \"" + fieldKey(field) +
               "\", \"caption\": " + jsonString(fieldCaption(field)) + ", \"a\": " + jsonFieldValue(a, field) +
               ", \"b\": " + jsonFieldValue(b, field) + "}";
    }
    // An empty field list closes at once as "[]".
    out += diff.fields.empty() ? "]" : "\n  ]";
    out += ",\n  \"ids\": {\"only_a\": " + jsonList(diff.onlyA, jsonNumber) +
           ", \"only_b\": " + jsonList(diff.onlyB, jsonNumber) + "}";
    // The signature is inserted unchanged, so it must already be JSON text.
    if (!signature.empty())
        out += ",\n  \"signature\": " + signature;
    return out + "\n}\n";
}
