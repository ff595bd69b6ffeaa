#include "command_support.h"
#include "license_access.h"

#include "license_model/field_names.h"
#include "vestlock_tool/changes_json.h"
#include "vestlock_tool/signing_options.h"
#include "vestlock_tool/utf8_text.h"

#include <algorithm>

namespace {

int32_t store(const Command &command, int32_t handle)
{
    switch (command.kind) {
    case Command::Kind::Character:
        return vl_setvarchar(handle, command.variable, command.text.c_str());
    case Command::Kind::Number:
        return vl_setvarnum(handle, command.variable, command.number);
    case Command::Kind::Date:
        return vl_setvardate(handle, command.variable, command.date[0], command.date[1], command.date[2]);
    }
    return VL_ERR_ARGUMENT;
}

int runSet(const Command &command)
{
    return changeFile(command, [&](int32_t handle) { return store(command, handle); });
}

// "set FILE FIELD VALUE": the field by name, the value converted by its kind.
std::string namedSet(Command &command, const std::vector<std::string> &arguments)
{
    const FieldLookup found = findField(arguments[1]);
    if (!found.field)
        return found.problem;
    if (arguments.size() < 3)
        return "missing VALUE";
    if (auto problem = unexpectedArgument(arguments, 3); !problem.empty())
        return problem;
    FieldValue value;
    std::string problem;
    if (!valueFromText(*found.field, arguments[2], value, problem))
        return fieldLabel(*found.field) + ": " + problem;
    command.variable = found.field->variable;
    switch (found.field->kind) {
    case FieldKind::Character:
        command.kind = Command::Kind::Character;
        command.text = value.text;
        break;
    case FieldKind::Number:
        command.kind = Command::Kind::Number;
        command.number = value.number;
        break;
    default:
        command.kind = Command::Kind::Date;
        std::copy(value.date.begin(), value.date.end(), command.date);
        break;
    }
    return {};
}

// "set FILE char|num|date N VALUE".
std::string numberedSet(Command &command, const std::vector<std::string> &arguments)
{
    if (arguments.size() < 4) {
        const char *const names[] = {"FILE", "KIND", "N", "VALUE"};
        return std::string("missing ") + names[arguments.size()];
    }
    const std::string &kind = arguments[1];
    const std::string &value = arguments[3];
    if (!parseDecimal(arguments[2], command.variable))
        return "invalid variable number '" + arguments[2] + "'";
    if (kind == "char") {
        command.kind = Command::Kind::Character;
        command.text = value;
    } else if (kind == "num") {
        command.kind = Command::Kind::Number;
        if (!parseDecimal(value, command.number))
            return "invalid number '" + value + "'";
    } else if (kind == "date") {
        command.kind = Command::Kind::Date;
        if (!parseDate(value, command.date))
            return "invalid date '" + value + "', expected MONTH/DAY/YEAR";
    } else {
        return "unknown kind '" + kind + "', expected char, num or date";
    }
    return unexpectedArgument(arguments, 4);
}

std::string takeArguments(Command &command, const std::vector<std::string> &arguments)
{
    command.action = Command::Action::Set;
    if (auto problem = takeFile(command, arguments); !problem.empty())
        return problem;
    const auto isKind = [](const std::string &word) { return word == "char" || word == "num" || word == "date"; };
    const bool named =
        arguments.size() >= 2 && !isKind(arguments[1]) && (arguments.size() != 4 || findField(arguments[1]).field);
    std::string problem = named ? namedSet(command, arguments) : numberedSet(command, arguments);
    // The window and the other commands read texts as UTF-8; bytes that are not would come back
    // as other characters.
    if (problem.empty() && command.kind == Command::Kind::Character && !isUtf8(command.text))
        problem = "the text is not UTF-8";
    return problem;
}

} // namespace

const CommandDescriptor &setCommand()
{
    static const CommandDescriptor descriptor{
        "set",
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
        withSigningOptions(passwordOptions()),
        Completion::Files,
        withSigningCheck(takeArguments),
        runSet,
    };
    return descriptor;
}
