/*
 * Implements the ids command, which lists, adds or removes authorized computer IDs. takeArguments
 * turns "add ID|CODE" or "remove ID" into a LicenseChanges entry. runIds passes any such change to
 * changeFile together with the signing options. Without a change, runIds reads the file and its
 * computer codes. It prints them as JSON, or as lines with each ID's codes beside its first
 * occurrence.
 */
#include "command_support.h"
#include "license_access.h"

#include "license_model/json_writer.h"
#include "license_model/license_changes.h"

#include <map>
#include <set>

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
    const LicenseChanges &changes = command.changes;
    // Any requested change, whether an ID or a code, takes the changing path; only an empty change
    // set lists.
    if (!changes.addIds.empty() || !changes.removeIds.empty() || !changes.addCodes.empty())
        return changeFile(command.file, command.password, command.signing, changes);

    LicenseValues contents;
    std::vector<std::string> codes;
    if (!readAskedLicense(command.file, command.password, contents,
                          [&](const LicenseSession &session) { return session.codes(codes).code; }))
        return exitFailure;
    if (command.json) {
        const auto quoted = [](const std::string &code) { return jsonString(code); };
        return print("{\"ids\": " + jsonList(contents.ids, jsonNumber) + ", \"codes\": " + jsonList(codes, quoted) +
                     "}\n");
    }
    // Each ID's codes beside its first line; an ID without one prints alone, as it always did.
    std::multimap<int32_t, std::string> codesOf;
    for (const std::string &code : codes) {
        int32_t id = 0;
        // Codes that do not parse to an ID are left out of the text list, though JSON still shows
        // them.
        if (LicenseSession::parseCode(code, id).ok())
            codesOf.emplace(id, code);
    }
    std::string text;
    std::set<int32_t> told;
    for (const int32_t id : contents.ids) {
        text += std::to_string(id);
        // insert(...).second is true only the first time an ID is seen. With IDs [5, 7, 5] and one
        // code for 5, this prints "5 CODE", "7", "5".
        if (told.insert(id).second) {
            const auto [first, last] = codesOf.equal_range(id);
            for (auto at = first; at != last; ++at)
                text += " " + at->second;
        }
        text += "\n";
    }
    return print(text);
}

std::string takeArguments(IdsOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    // A file alone means listing, where --sign has nothing to sign.
    if (arguments.size() == 1)
        return command.signing.requested() ? "--sign is for add and remove" : std::string();
    const std::string &verb = arguments[1];
    if (verb != "add" && verb != "remove")
        return "unknown ids action '" + verb + "', expected add or remove";
    if (command.json)
        return "--json is for the list, not for " + verb;
    if (arguments.size() < 3)
        return "missing ID";
    const std::string &given = arguments[2];
    if (verb == "remove") {
        // remove takes only a decimal ID, never a code.
        const auto id = parseDecimal(given);
        if (!id)
            return "invalid computer ID '" + given + "'";
        command.changes.removeIds.push_back({*id, 0});
        return unexpectedArgument(arguments, 3);
    }
    ComputerEntry computer;
    std::string problem;
    if (!computerFromText(given, computer, problem))
        return startsAsComputerCode(given) ? problem : "invalid computer ID '" + given + "'";
    // An empty code means the text was a plain decimal ID.
    if (computer.code.empty())
        command.changes.addIds.push_back({computer.id, 0});
    else
        command.changes.addCodes.push_back({computer.code, 0});
    return unexpectedArgument(arguments, 3);
}

} // namespace

const CommandDescriptor &idsCommand()
{
    static const CommandDescriptor descriptor = describeCommand<IdsOptions>(
        {"ids",
         {"FILE [add ID|CODE|remove ID]"},
         "list, add or remove authorized computer IDs",
         "Without add or remove, lists the authorized computer IDs one per line, in order; an ID the\n"
         "license also holds computer codes for has them beside it on its first line.\n"
         "add appends a decimal signed 32-bit ID (duplicates allowed), or a computer's code as its\n"
         "protected program shows it (\"VLC1-\" and eight groups of five characters, in any case): the\n"
         "code's ID is appended unless it is listed already, and the code kept beside it, so that the\n"
         "program tells that computer from one whose identity merely maps onto the ID. A mistyped or\n"
         "cut code is refused with what is wrong with it. remove deletes an ID's first occurrence (its\n"
         "codes go with its last). When another program saved the file meanwhile, the change is made\n"
         "again on the newer version. The IDs of a signed file change only with --sign.\n",
         Completion::Files},
        std::vector{
            on(&IdsOptions::json,
               jsonOption("list the IDs and codes as one JSON object, {\"ids\": [ID...], \"codes\": [CODE...]}"))} +
            on(&IdsOptions::password, passwordOptions()) + on(&IdsOptions::signing, signingOptions()),
        withSigningCheck<IdsOptions>(takeArguments), runIds);
    return descriptor;
}
