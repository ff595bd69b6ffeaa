#pragma once

#include "license_model/field_names.h"
#include "license_model/value_text.h"

#include <vestlock.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One field's new value, with the input line it came from (0 when there is none).
struct FieldValue {
    FieldRef field;
    std::string text;   // Character
    int32_t number = 0; // Number
    DateValue date{};   // Date
    int line = 0;
};

struct ComputerId {
    int32_t id = 0;
    int line = 0;
};

// A computer given by its code ("VLC1-..."), which binds it at full width; its ID is the code's.
struct ComputerCode {
    std::string code;
    int line = 0;
};

// A problem with a change, named by its input line (0 for none) and the field or member it concerns.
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
    // Added after the IDs, in this order: each code's ID is appended unless listed already, and
    // the code kept beside it.
    std::vector<ComputerCode> addCodes;
    std::optional<FieldValue> idCount; // the ID count as given: must match the count after the changes

    // The value for a field, replacing one given before.
    void set(const FieldValue &value);
    const FieldValue *find(FieldRef field) const;
};

// A field's value from text as typed: a text of at most VL_CHAR_MAX bytes as is, a decimal number,
// a date MONTH/DAY/YEAR of the calendar (0/0/0 clears it) or, for the time field,
// HOURS:MINUTES:SECONDS.
bool valueFromText(FieldRef field, const std::string &text, FieldValue &value, std::string &problem);

// A text value the library takes: at most VL_CHAR_MAX bytes, no NUL.
bool textValue(const std::string &text, std::string &problem);

// Computer IDs in decimal, separated by blanks or ';'.
bool idsFromText(const std::string &text, std::vector<int32_t> &ids, std::string &problem);

// A computer as typed where an ID is expected: a computer code ("VLC1-" and its 40 characters, in
// any case, with or without the dashes), or else an ID as readId reads integers (the tool's
// decimal, the window's decimal or hexadecimal). id is the ID, the code's own for a code; code is
// empty for a bare ID. A text that starts as a code must be one: the problem then says what is
// wrong with it.
struct ComputerEntry {
    int32_t id = 0;
    std::string code;
};
// Whether text, blanks aside, starts as a computer code does ("VLC", in any case).
bool startsAsComputerCode(std::string_view text);
bool computerFromText(std::string_view text, ComputerEntry &entry, std::string &problem,
                      std::optional<int32_t> (*readId)(std::string_view) = parseDecimal);

struct ApplyResult {
    int32_t code = VL_OK;               // the library's code of the save; VL_OK also when problems stopped it
    std::vector<InputProblem> problems; // what the file refused (an ID to remove that it lacks...)
    int32_t firstFailure = VL_OK;       // the code of the first refusal, else the save's code
};

// How applyChanges commits: durably, or, for a license whose file the commit creates, leaving the
// folder's sync to the caller (vl_commitnosync, then vl_syncfolder once for many new files).
enum class FolderSync { BeforeReturn, ByCaller };

// Makes every change on the open handle in one transaction and commits it. With any problem the
// transaction is rolled back and the file is untouched. After VL_ERR_CHANGED the caller may open
// the file again and apply the same changes once more.
ApplyResult applyChanges(int32_t handle, const LicenseChanges &changes,
                         FolderSync folderSync = FolderSync::BeforeReturn);
