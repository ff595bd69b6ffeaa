/*
 * Implements the fields command, which lists each field from allFields. Plain output gives one
 * fieldLabel per line. --json gives an array of objects holding key, caption, kind name and
 * variable number. It takes no file, no password and no positional argument.
 */
#include "command_support.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"

namespace {

// Any kind other than Character or Number is named "date".
const char *kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Character:
        return "char";
    case FieldKind::Number:
        return "num";
    default:
        return "date";
    }
}

struct FieldsOptions {
    bool json = false;
};

int runFields(const FieldsOptions &command)
{
    std::string text;
    for (const FieldRef field : allFields()) {
        if (!command.json) {
            text += fieldLabel(field) + "\n";
            continue;
        }
        const std::string caption = fieldCaption(field);
        // The first object opens the array with "[\n" and each later one is prefixed with ",\n";
        // an empty caption becomes JSON null.
        text += std::string(text.empty() ? "[\n" : ",\n") + "  {\"key\": " + jsonString(fieldKey(field)) +
                ", \"caption\": " + (caption.empty() ? "null" : jsonString(caption)) + ", \"kind\": \"" +
                kindName(field.kind) + "\", \"variable\": " + std::to_string(field.variable) + "}";
    }
    // Only the JSON form needs the closing bracket added.
    return print(command.json ? text + "\n]\n" : text);
}

std::string takeArguments(FieldsOptions &, const std::vector<std::string> &arguments)
{
    // Any positional argument is rejected.
    return unexpectedArgument(arguments, 0);
}

} // namespace

const CommandDescriptor &fieldsCommand()
{
    static const CommandDescriptor descriptor = describeCommand<FieldsOptions>(
        {"fields",
         {""},
         "list every field's key and caption",
         "Lists every field's key and, where the window shows it, its caption: the names that \"set\",\n"
         "\"apply\" and \"issue\" take. No file and no password.\n",
         Completion::Nothing},
        {on(&FieldsOptions::json, jsonOption("print a JSON list of {\"key\", \"caption\", \"kind\", \"variable\"} "
                                             "instead; the caption is null where the window shows none"))},
        takeArguments, runFields);
    return descriptor;
}
