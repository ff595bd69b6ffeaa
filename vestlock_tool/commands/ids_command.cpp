#include "command_support.h"
#include "license_access.h"

#include "license_model/license_changes.h"

namespace {

struct IdsOptions {
    std::string file;
    SecretChoice password;
    SigningOptions signing;
    bool json = false;
    LicenseChanges changes; // add or remove; none for the list
};

int runIds(const IdsOptions &command)
{
    if (!command.changes.addIds.empty() || !command.changes.removeIds.empty())
        return changeFile(command.file, command.password, command.signing, command.changes);

    LicenseValues contents;
    if (!readAskedLicense(command.file, command.password, contents))
        return exitFailure;
    std::string text;
    for (const int32_t id : contents.ids)
        text += (command.json ? (text.empty() ? "" : ", ") : "") + std::to_string(id) + (command.json ? "" : "\n");
    return print(command.json ? "{\"ids\": [" + text + "]}\n" : text);
}

std::string takeArguments(IdsOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    if (arguments.size() == 1)
        return command.signing.requested() ? "--sign is for add and remove" : std::string();
    const std::string &verb = arguments[1];
    if (verb != "add" && verb != "remove")
        return "unknown ids action '" + verb + "', expected add or remove";
    if (command.json)
        return "--json is for the list, not for " + verb;
    if (arguments.size() < 3)
        return "missing ID";
    const auto id = parseDecimal(arguments[2]);
    if (!id)
        return "invalid computer ID '" + arguments[2] + "'";
    (verb == "add" ? command.changes.addIds : command.changes.removeIds).push_back({*id, 0});
    return unexpectedArgument(arguments, 3);
}

} // namespace

const CommandDescriptor &idsCommand()
{
    static const CommandDescriptor descriptor = describeCommand<IdsOptions>(
        {"ids",
         {"FILE [add ID|remove ID]"},
         "list, add or remove authorized computer IDs",
         "Without add or remove, lists the authorized computer IDs one per line, in order.\n"
         "add appends a decimal signed 32-bit ID (duplicates allowed); remove deletes its first\n"
         "occurrence. When another program saved the file meanwhile, the change is made again on the\n"
         "newer version. The IDs of a signed file change only with --sign.\n",
         Completion::Files},
        std::vector{on(&IdsOptions::json, jsonOption("list the IDs as one JSON object, {\"ids\": [ID...]}"))} +
            on(&IdsOptions::password, passwordOptions()) + on(&IdsOptions::signing, signingOptions()),
        withSigningCheck<IdsOptions>(takeArguments), runIds);
    return descriptor;
}
