#pragma once

#include "field_names.h"
#include "json_reader.h"

#include <vestlock.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One field's new value, with the input line it came from (0 when there is none).
struct FieldValue {
    FieldRef field;
    std::string text;              // Character
    int32_t number = 0;            // Number
    std::array<int32_t, 3> date{}; // Date: month, day, year (hours, minutes, seconds for "Last Used Time")
    int line = 0;
};

struct ComputerId {
    int32_t id = 0;
    int line = 0;
};

// A problem with the input, named by its line (0 for none) and the field or member it concerns.
struct InputProblem {
    int line = 0;
    std::string where;
    std::string message;
};

// Changes to one license file, each already checked against the field's kind and the library's
// limits, so that applying them can only fail for what the file itself holds.
struct LicenseChanges {
    std::vector<FieldValue> values; // one per field at most
    bool replaceIds = false;        // true: the file's list becomes exactly addIds
    std::vector<ComputerId> addIds; // appended in this order
    std::vector<ComputerId> removeIds;
    std::optional<FieldValue> idCount; // num.8 as given (as "show --json" prints it): must match the result

    // The value for a field, replacing one given before.
    void set(const FieldValue &value);
    const FieldValue *find(FieldRef field) const;
};

// Reads the changes "vestlock apply" takes (see its --help): the arrays "char", "num", "date" and
// "ids" that "vestlock show --json" prints, whole or in part, and members named by field. Every
// problem found is appended, so all of them can be reported at once.
LicenseChanges changesFromJson(const JsonValue &root, std::vector<InputProblem> &problems);

// A field's value from text as typed: a text as is, a decimal number, a date MONTH/DAY/YEAR of the
// calendar (0/0/0 clears it) or, for "Last Used Time", HOURS:MINUTES:SECONDS.
bool valueFromText(FieldRef field, const std::string &text, FieldValue &value, std::string &problem);

// Computer IDs in decimal, separated by blanks or ';'.
bool idsFromText(const std::string &text, std::vector<int32_t> &ids, std::string &problem);
