/*
 * Implements the "set" command, which stores one license variable. takeArguments turns the command
 * line into a single FieldValue, either by a field name resolved through findField or by an
 * explicit kind and variable number, and then insists that a text be UTF-8. runSet wraps that one
 * value in a LicenseChanges and passes it to changeFile with the chosen password and signing
 * options. setCommand ties the options, the argument parser (wrapped by withSigningCheck) and
 * runSet into one descriptor, built on the first call and reused after.
 */
#include "command_support.h"
#include "license_access.h"

#include "license_model/field_names.h"
#include "license_model/license_changes.h"
#include "license_model/utf8_text.h"
#include "vestlock_tool/signing_options.h"

#include <algorithm>
#include <optional>

namespace {

// Filled by option parsing and then takeArguments before runSet reads it; numberedSet sets
// value.field and only the one member that matches its kind (text, number or date).
struct SetOptions {
    std::string file;
    SecretChoice password;
    SigningOptions signing;
    FieldValue value;
};

// A change set of exactly one value; the exit status is whatever changeFile returns.
int runSet(const SetOptions &command)
{
    LicenseChanges changes;
    changes.set(command.value);
    return changeFile(command.file, command.password, command.signing, changes);
}

// "set FILE FIELD VALUE": the field by name, the value converted by its kind.
std::string namedSet(SetOptions &command, const std::vector<std::string> &arguments)
{
    // arguments[1] exists here, because takeArguments picks the named form only when there are at
    // least two words.
    const FieldLookup found = findField(arguments[1]);
    if (!found.field)
        return found.problem;
    if (arguments.size() < 3)
        return "missing VALUE";
    // Only FILE FIELD VALUE is accepted; a fourth word is reported by unexpectedArgument, counting
    // from index 3.
    if (auto problem = unexpectedArgument(arguments, 3); !problem.empty())
        return problem;
    std::string problem;
    // A conversion failure is prefixed with the field's label, e.g. "char.1 Company Name: "
    // followed by the reason.
    if (!valueFromText(*found.field, arguments[2], command.value, problem))
        return fieldLabel(*found.field) + ": " + problem;
    return {};
}

// "set FILE char|num|date N VALUE". The variable number is left to the library, which names a
// number out of a kind's range.
std::string numberedSet(SetOptions &command, const std::vector<std::string> &arguments)
{
    // The count of words names the first one missing: with FILE and KIND only (two words) the
    // message is "missing N", with three it is "missing VALUE".
    if (arguments.size() < 4) {
        const char *const names[] = {"FILE", "KIND", "N", "VALUE"};
        return std::string("missing ") + names[arguments.size()];
    }
    const std::string &kind = arguments[1];
    const std::string &value = arguments[3];
    const auto variable = parseDecimal(arguments[2]);
    if (!variable)
        return "invalid variable number '" + arguments[2] + "'";
    // The kind word selects which member of the value is filled: a text is taken as written, while
    // a number or a date must parse first.
    if (kind == "char") {
        command.value.field = {FieldKind::Character, *variable};
        command.value.text = value;
    } else if (kind == "num") {
        command.value.field = {FieldKind::Number, *variable};
        const auto number = parseDecimal(value);
        if (!number)
            return "invalid number '" + value + "'";
        command.value.number = *number;
    } else if (kind == "date") {
        command.value.field = {FieldKind::Date, *variable};
        const auto date = parseDateAsGiven(value);
        if (!date)
            return "invalid date '" + value + "', expected MONTH/DAY/YEAR";
        command.value.date = *date;
    } else {
        return "unknown kind '" + kind + "', expected char, num or date";
    }
    // A fifth word is refused only at this point, so a bad kind, number or date is reported before
    // an extra argument is.
    return unexpectedArgument(arguments, 4);
}

std::string takeArguments(SetOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    const auto isKind = [](const std::string &word) { return word == "char" || word == "num" || word == "date"; };
    // A kind word in second place always selects the numbered form; otherwise the named form is
    // used, except that with exactly four words the name must resolve. E.g. "set f foo 3 x" goes
    // to numberedSet and fails with "unknown kind 'foo'", while "set f foo x" goes to namedSet,
    // and findField's problem lists the candidates.
    const bool named =
        arguments.size() >= 2 && !isKind(arguments[1]) && (arguments.size() != 4 || findField(arguments[1]).field);
    std::string problem = named ? namedSet(command, arguments) : numberedSet(command, arguments);
    // The window and the other commands read texts as UTF-8; bytes that are not would come back
    // as other characters.
    if (problem.empty() && command.value.field.kind == FieldKind::Character && !isUtf8(command.value.text))
        problem = "the text is not UTF-8";
    return problem;
}

} // namespace

const CommandDescriptor &setCommand()
{
    static const CommandDescriptor descriptor = describeCommand<SetOptions>(
        {"set",
         {"FILE FIELD VALUE", "FILE char|num|date N VALUE"},
         "store one field's value",
         "Stores one variable. The field is named by key (char.1, num.5, date.1) or by its caption as\n"
         "the window shows it (\"Company Name\"; \"num:Product Serial Number\" where two kinds share a\n"
         "caption; see \"vestlock fields\"): a text of at most 50 bytes of UTF-8, a decimal signed 32-bit\n"
         "number (num.8, the count of computer IDs, cannot be set), or a date of the calendar as\n"
         "MONTH/DAY/YEAR (0/0/0 clears it; \"Last Used Time\" takes HOURS:MINUTES:SECONDS).\n"
         "\n"
         "The second form names the variable by kind and number: char N (1-33), num N (1-29) or date N\n"
         "(1-9), whose three decimal integers MONTH/DAY/YEAR are stored as given, e.g. 14/30/0.\n"
         "A VALUE that starts with '-' and is not a number goes after \"--\". When another program\n"
         "saved the file meanwhile, the change is made again on the newer version. A signed file's\n"
         "issuer fields change only with --sign; its usage fields change without it and stay signed.\n",
         Completion::Files},
        on(&SetOptions::password, passwordOptions()) + on(&SetOptions::signing, signingOptions()),
        withSigningCheck<SetOptions>(takeArguments), runSet);
    return descriptor;
}
