#pragma once

#include "license_report.h"

#include <vector>

// What differs between two license files: the fields in catalogue key order, and the computer IDs
// one file holds more often than the other (the list's order is not compared).
struct LicenseDiff {
    std::vector<FieldRef> fields;
    std::vector<int32_t> onlyA;
    std::vector<int32_t> onlyB;

    bool same() const { return fields.empty() && onlyA.empty() && onlyB.empty(); }
};

LicenseDiff compareLicenses(const LicenseValues &a, const LicenseValues &b);

// "< char.1 Company Name: ACME" and "> char.1 Company Name: Acme Corp" per field, then "< id 4242"
// and "> id 9001".
std::string formatDiffText(const LicenseDiff &diff, const LicenseValues &a, const LicenseValues &b);

// {"fields": [{"key", "caption", "a", "b"}...], "ids": {"only_a": [...], "only_b": [...]}}, and
// "signature": signature after them unless it is empty.
std::string formatDiffJson(const LicenseDiff &diff, const LicenseValues &a, const LicenseValues &b,
                           const std::string &signature = {});
