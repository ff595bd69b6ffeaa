#include "command_support.h"
#include "license_access.h"

#include "vestlock_tool/signing_options.h"

namespace {

int runIds(const Command &command)
{
    if (command.action == Command::Action::AddId)
        return changeFile(command, [&](int32_t handle) { return vl_copyadd(handle, VL_COPY_APPEND, command.number); });
    if (command.action == Command::Action::RemoveId)
        return changeFile(command, [&](int32_t handle) { return vl_copydelete(handle, command.number); });

    LicenseValues contents;
    if (!readAskedLicense(command, contents))
        return exitFailure;
    std::string text;
    for (const int32_t id : contents.ids)
        text += (command.json ? (text.empty() ? "" : ", ") : "") + std::to_string(id) + (command.json ? "" : "\n");
    return print(command.json ? "{\"ids\": [" + text + "]}\n" : text);
}

std::string takeArguments(Command &command, const std::vector<std::string> &arguments)
{
    command.action = Command::Action::ListIds;
    if (auto problem = takeFile(command, arguments); !problem.empty())
        return problem;
    if (arguments.size() == 1)
        return {};
    const std::string &verb = arguments[1];
    if (verb == "add")
        command.action = Command::Action::AddId;
    else if (verb == "remove")
        command.action = Command::Action::RemoveId;
    else
        return "unknown ids action '" + verb + "', expected add or remove";
    if (command.json)
        return "--json is for the list, not for " + verb;
    if (arguments.size() < 3)
        return "missing ID";
    if (!parseDecimal(arguments[2], command.number))
        return "invalid computer ID '" + arguments[2] + "'";
    return unexpectedArgument(arguments, 3);
}

} // namespace

const CommandDescriptor &idsCommand()
{
    static const CommandDescriptor descriptor{
        "ids",
        {"FILE [add ID|remove ID]"},
        "list, add or remove authorized computer IDs",
        "Without add or remove, lists the authorized computer IDs one per line, in order.\n"
        "add appends a decimal signed 32-bit ID (duplicates allowed); remove deletes its first\n"
        "occurrence. When another program saved the file meanwhile, the change is made again on the\n"
        "newer version. The IDs of a signed file change only with --sign.\n",
        withSigningOptions(withPasswordOptions({jsonOption("list the IDs as one JSON object, {\"ids\": [ID...]}")})),
        Completion::Files,
        withSigningCheck(takeArguments),
        runIds,
    };
    return descriptor;
}
