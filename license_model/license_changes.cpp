/*
 * Turns texts into field values and computer entries, and applies a LicenseChanges set to an open
 * license through the vestlock calls. valueFromText, idsFromText and computerFromText return false
 * with a problem in words. codeProblem rebuilds in words why a computer code was refused.
 * applyChanges runs every write after vl_begin and keeps going after a refusal to collect all
 * problems. It commits only when none was recorded and otherwise rolls back.
 */
#include "license_model/license_changes.h"

namespace {

// The dates the tool takes as text are written the one way its help shows, whatever the locale.
const DateLayout kMonthDayYear{"/", DateOrder::MonthDayYear, false};

bool dateFromText(FieldRef field, const std::string &text, DateValue &date, std::string &problem)
{
    // Time fields take hours, minutes and seconds, each range-checked here: 23:59:59 passes,
    // 24:00:00 does not.
    if (isTimeField(field)) {
        const auto time = parseTime(text);
        if (!time || (*time)[0] < 0 || (*time)[0] > 23 || (*time)[1] < 0 || (*time)[1] > 59 || (*time)[2] < 0 ||
            (*time)[2] > 59) {
            problem = "\"" + text + "\" is not a time HOURS:MINUTES:SECONDS (0:0:0 to 23:59:59)";
            return false;
        }
        date = *time;
        return true;
    }
    // The year is taken as written, so no date depends on the day it is read.
    const auto scanned = scanDate(text, kMonthDayYear, 0);
    if (!scanned) {
        problem = "\"" + text + "\" is not a date MONTH/DAY/YEAR";
        return false;
    }
    // 0/0/0 is let through as the cleared date; any other value must be a real calendar date, so
    // day 30 of month 2 fails.
    if (*scanned != DateValue{0, 0, 0} && !isCalendarDate(*scanned)) {
        problem = "\"" + text + "\" is not a date of the calendar (MONTH/DAY/YEAR; 0/0/0 clears it)";
        return false;
    }
    date = *scanned;
    return true;
}

} // namespace

void LicenseChanges::set(const FieldValue &value)
{
    // A field set twice keeps one entry: the later value replaces the earlier one in place, so the
    // position of its first setting is kept.
    for (auto &existing : values) {
        if (existing.field == value.field) {
            existing = value;
            return;
        }
    }
    values.push_back(value);
}

const FieldValue *LicenseChanges::find(FieldRef field) const
{
    for (const auto &existing : values)
        if (existing.field == field)
            return &existing;
    return nullptr;
}

bool textValue(const std::string &text, std::string &problem)
{
    // Length is counted in bytes, not characters; the NUL check matters because the text reaches
    // the library as a C string, where a NUL would end it early.
    if (text.size() > VL_CHAR_MAX) {
        problem =
            "a text of " + std::to_string(text.size()) + " bytes; at most " + std::to_string(VL_CHAR_MAX) + " fit";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        problem = "a text may not hold a NUL character";
        return false;
    }
    return true;
}

bool valueFromText(FieldRef field, const std::string &text, FieldValue &value, std::string &problem)
{
    value.field = field;
    switch (field.kind) {
    case FieldKind::Character:
        // The text is stored even when textValue then refuses it.
        value.text = text;
        return textValue(text, problem);
    case FieldKind::Number:
        if (const auto number = parseDecimal(text)) {
            value.number = *number;
            return true;
        }
        problem = "\"" + text + "\" is not a whole number from -2147483648 to 2147483647";
        return false;
    case FieldKind::Date:
        return dateFromText(field, text, value.date, problem);
    case FieldKind::None:
        break;
    }
    problem = "not a field";
    return false;
}

bool idsFromText(const std::string &text, std::vector<int32_t> &ids, std::string &problem)
{
    // Runs of separators count as one, and an empty or all-separator text succeeds with no IDs;
    // "12; 7\n-3" appends 12, 7 and -3. IDs are added to what ids already holds, and those read
    // before a bad word stay.
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ';' || c == '\n' || c == '\r'; };
    std::size_t start = 0;
    while (start < text.size()) {
        if (separator(text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && !separator(text[end]))
            ++end;
        const std::string word = text.substr(start, end - start);
        const auto id = parseDecimal(word);
        if (!id) {
            problem = "\"" + word + "\" is not a computer ID (a whole number from -2147483648 to 2147483647)";
            return false;
        }
        ids.push_back(*id);
        start = end;
    }
    return true;
}

namespace {

// The letters of a computer code's 40 characters (Crockford's base32), and those read as digits.
constexpr std::string_view kCodeLetters = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// Letters that look like digits; they are counted as code characters.
constexpr std::string_view kCodeLookalikes = "OIL";
constexpr std::string_view kCodePrefix = "VLC1";
constexpr std::size_t kCodeCharacters = 40;

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// 'U', or \xHH for a byte that is no printable ASCII character.
std::string shownCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f)
        return std::string("'") + c + "'";
    const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xf];
}

// Why the library refused text as a computer code, in words, from the form the header gives one.
std::string codeProblem(std::string_view text)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    std::string prefix;
    for (std::size_t i = 0; i < text.size() && i < kCodePrefix.size(); ++i)
        prefix += upper(text[i]);
    // Up to four characters are compared in upper case, so "vlc1" passes and a text shorter than
    // four never does.
    if (prefix != kCodePrefix)
        return quoted + " is not a computer code: a code starts with VLC1-";
    std::size_t characters = 0;
    // Dashes and spaces anywhere after the prefix are skipped, so "VLC1-ABCD" counts 4 characters
    // and is reported as cut short.
    for (const char c : text.substr(kCodePrefix.size())) {
        if (c == '-' || c == ' ')
            continue;
        if (kCodeLetters.find(upper(c)) == std::string_view::npos &&
            kCodeLookalikes.find(upper(c)) == std::string_view::npos)
            return quoted + " is not a computer code: " + shownCharacter(c) + " is not one of its characters";
        ++characters;
    }
    if (characters < kCodeCharacters)
        return quoted + " is not a computer code: it has " + std::to_string(characters) + " of the " +
               std::to_string(kCodeCharacters) + " characters after VLC1-, so it is cut short";
    if (characters > kCodeCharacters)
        return quoted + " is not a computer code: it has " + std::to_string(characters) +
               " characters after VLC1-, where a code has " + std::to_string(kCodeCharacters);
    // Prefix, characters and count all passed, so the reason left to give is the checksum.
    return quoted + " is not a computer code: its checksum does not match, so a character is mistyped";
}

} // namespace

namespace {

std::string_view withoutOuterBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool startsAsComputerCode(std::string_view text)
{
    text = withoutOuterBlanks(text);
    // Only the first three letters decide, so a text like "VLC9" is treated as a code and refused
    // as one rather than read as an ID.
    return text.size() >= 3 && upper(text[0]) == 'V' && upper(text[1]) == 'L' && upper(text[2]) == 'C';
}

bool computerFromText(std::string_view text, ComputerEntry &entry, std::string &problem,
                      std::optional<int32_t> (*readId)(std::string_view))
{
    text = withoutOuterBlanks(text);
    if (startsAsComputerCode(text)) {
        const std::string code(text);
        int32_t id = 0;
        // A NUL inside the text is refused before vl_codeparse, which through c_str() would see
        // only the part before it.
        if (code.find('\0') != std::string::npos || vl_codeparse(code.c_str(), &id) != VL_OK) {
            problem = codeProblem(text);
            return false;
        }
        entry = {id, code};
        return true;
    }
    // Anything not starting like a code goes to the caller's readId; the entry then has an empty
    // code.
    if (const auto id = readId(text)) {
        entry = {*id, {}};
        return true;
    }
    problem = "\"" + std::string(text) +
              "\" is not a computer ID (a whole number from -2147483648 to 2147483647) or a computer code (VLC1-...)";
    return false;
}

ApplyResult applyChanges(int32_t handle, const LicenseChanges &changes, FolderSync folderSync)
{
    ApplyResult result;
    // When the transaction cannot start, nothing else is tried and both code and firstFailure
    // carry the error.
    if ((result.code = vl_begin(handle)) != VL_OK) {
        result.firstFailure = result.code;
        return result;
    }
    // firstFailure takes the code of the first problem only; later problems are just added to the
    // list.
    const auto problem = [&](int line, const std::string &where, int32_t code, const std::string &message) {
        if (result.problems.empty())
            result.firstFailure = code;
        result.problems.push_back({line, where, message});
    };
    const auto refused = [&](int line, const std::string &where, int32_t code) {
        problem(line, where, code, vl_errstr(code));
    };

    for (const auto &value : changes.values) {
        const FieldRef f = value.field;
        int32_t code = VL_ERR_ARGUMENT;
        // VL_ERR_ARGUMENT remains the code for a field of kind None, so it is reported like a
        // library refusal.
        if (f.kind == FieldKind::Character)
            code = vl_setvarchar(handle, f.variable, value.text.c_str());
        else if (f.kind == FieldKind::Number)
            code = vl_setvarnum(handle, f.variable, value.number);
        else if (f.kind == FieldKind::Date)
            code = vl_setvardate(handle, f.variable, value.date[0], value.date[1], value.date[2]);
        if (code != VL_OK)
            refused(value.line, fieldLabel(f), code);
    }

    if (changes.replaceIds) {
        // One call empties the list, in time linear in its length (deleting ID by ID is quadratic).
        if (const int32_t code = vl_copyreplace(handle, nullptr, 0); code != VL_OK)
            refused(0, "ids", code);
    }
    // ID changes run in this order: clearing, removals, additions by ID, then additions by code.
    for (const auto &id : changes.removeIds) {
        if (const int32_t code = vl_copydelete(handle, id.id); code == VL_ERR_NOT_FOUND)
            problem(id.line, "ids.remove", code, "computer ID " + std::to_string(id.id) + " is not in the file's list");
        else if (code != VL_OK)
            refused(id.line, "ids.remove", code);
    }
    for (const auto &id : changes.addIds)
        if (const int32_t code = vl_copyadd(handle, VL_COPY_APPEND, id.id); code != VL_OK)
            refused(id.line, "ids", code);
    for (const auto &computer : changes.addCodes)
        if (const int32_t code = vl_codeadd(handle, computer.code.c_str()); code != VL_OK)
            refused(computer.line, "ids", code);

    // The count is read back only after every ID change, since it reflects them; a requested
    // number can be checked against it but never written.
    if (changes.idCount) {
        int32_t count = 0;
        if (const int32_t code = vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &count); code != VL_OK)
            refused(changes.idCount->line, fieldLabel(kComputerIdCountField), code);
        else if (count != changes.idCount->number)
            problem(changes.idCount->line, fieldLabel(kComputerIdCountField), VL_ERR_ARGUMENT,
                    "is the count of computer IDs, " + std::to_string(count) +
                        " after the changes, and cannot be set to " + std::to_string(changes.idCount->number));
    }

    // With any problem the transaction is rolled back and result.code keeps the VL_OK from
    // vl_begin, so callers must look at problems or firstFailure.
    if (!result.problems.empty()) {
        vl_rollback(handle);
        return result;
    }
    // On commit, code and firstFailure both hold its result; ByCaller uses vl_commitnosync,
    // leaving folder syncing to the caller.
    result.code = result.firstFailure =
        folderSync == FolderSync::ByCaller ? vl_commitnosync(handle) : vl_commit(handle);
    return result;
}
