/*
 * Implements the apply command. It reads a JSON object of changes from a file or standard input,
 * turns it into LicenseChanges, and asks for the password and the optional signing key. It then
 * either creates a new license with those changes or applies them to an existing one in one save.
 * Problems are printed with the input's name and line, and with --json the fields and IDs that
 * differ between the values before and after are printed as JSON. takeArguments checks the
 * positional arguments, and applyCommand ties the options, that check and runApply into one
 * descriptor.
 */
#include "command_support.h"
#include "license_access.h"

#include "license_model/changes_json.h"
#include "license_model/json_reader.h"
#include "license_model/json_writer.h"
#include "license_model/license_changes.h"
#include "vestlock_tool/input_text.h"
#include "vestlock_tool/license_diff.h"
#include "vestlock_tool/new_license.h"
#include "vestlock_tool/signing_options.h"

#include <unistd.h>

namespace {

// Builds "SOURCE:LINE: WHERE: MESSAGE", leaving out the line when it is 0 or less and the WHERE
// part when it is empty, so a line-0 ID problem reads "standard input: ids: ...".
std::string problemText(const std::string &source, const InputProblem &problem)
{
    std::string text = source;
    if (problem.line > 0)
        text += ":" + std::to_string(problem.line);
    text += ": ";
    if (!problem.where.empty())
        text += problem.where + ": ";
    return text + problem.message;
}

// What the changes did: {"changed": [{"key", "caption", "before", "after"}...], "ids": {"removed":
// [...], "added": [...]}}, the IDs counted as a multiset as diff counts them.
std::string changedJson(const LicenseValues &before, const LicenseValues &after)
{
    const LicenseDiff diff = compareLicenses(before, after);
    std::string text = "{\n  \"changed\": [";
    for (std::size_t i = 0; i < diff.fields.size(); ++i) {
        const FieldRef field = diff.fields[i];
        const std::string caption = fieldCaption(field);
        // Each changed field becomes one object; a field without a caption gets JSON null, and the
        // first entry has no leading comma.
        text += std::string(i ? ",\n" : "\n") + "    {\"key\": " + jsonString(fieldKey(field)) +
                ", \"caption\": " + (caption.empty() ? "null" : jsonString(caption)) +
                ", \"before\": " + jsonFieldValue(before, field) + ", \"after\": " + jsonFieldValue(after, field) + "}";
    }
    const auto list = [](const std::vector<int32_t> &ids) {
        std::string out = "[";
        for (std::size_t i = 0; i < ids.size(); ++i)
            out += (i ? ", " : "") + std::to_string(ids[i]);
        return out + "]";
    };
    // The closing bracket of "changed" gets its own indented line only when the list is non-empty,
    // so an empty list prints as "[]".
    return text + (diff.fields.empty() ? "" : "\n  ") + "],\n  \"ids\": {\"removed\": " + list(diff.onlyA) +
           ", \"added\": " + list(diff.onlyB) + "}\n}\n";
}

// Filled by the option table and takeArguments before runApply reads it.
struct ApplyOptions {
    std::string file;
    SecretChoice password;
    SigningOptions signing;
    std::string input; // the file of JSON changes; empty for standard input
    bool createFirst = false;
    KdfChoice kdf;
    bool json = false;
};

int runApply(const ApplyOptions &command)
{
    protectSecrets();
    const std::string source = command.input.empty() ? "standard input" : command.input;
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    // The password's line, then the key passphrase's, come before the changes when they share
    // standard input; otherwise the changes are checked first, so that nobody types a password
    // only to learn the input is wrong.
    SigningKey key;
    // True only when the changes come from standard input and the password, or a requested key's
    // passphrase, does too; the secrets' lines must then be read before the object.
    const bool passwordFirst = (command.password.source.isStdin() ||
                                (command.signing.requested() && command.signing.passphrase.source.isStdin())) &&
                               command.input.empty();
    // Reads the password (twice for a new file), and opens the signing key only if that succeeded;
    // an empty string means both worked.
    const auto askPassword = [&]() -> std::string {
        std::string problem =
            command.createFirst ? readNewPassword(input, password) : readPassword(input, "Password: ", password);
        return problem.empty() ? key.open(command.signing) : problem;
    };
    if (passwordFirst)
        if (const auto problem = askPassword(); !problem.empty())
            return fail(problem);

    std::string text, error;
    // Either way, at most kChangesLimit bytes are accepted.
    const bool read = command.input.empty() ? readToEnd(STDIN_FILENO, text, error, kChangesLimit)
                                            : readWholeFile(command.input, text, error, kChangesLimit);
    if (!read)
        return fail(escapedName(source) + ": " + error);
    const auto parsed = readJson(text);
    // A syntax error is reported with its line and column, and when passwordFirst is false it
    // stops the run before any password is asked.
    if (const auto *bad = std::get_if<JsonError>(&parsed))
        return fail(source + ":" + std::to_string(bad->line) + ":" + std::to_string(bad->column) + ": " + bad->message);
    std::vector<InputProblem> problems;
    const LicenseChanges changes = changesFromJson(std::get<JsonValue>(parsed), problems);
    // Every problem is printed before failing, so all of them show in one run.
    if (!problems.empty()) {
        for (const auto &problem : problems)
            fail(problemText(source, problem));
        return exitFailure;
    }

    if (!passwordFirst)
        if (const auto problem = askPassword(); !problem.empty())
            return fail(problem);

    LicenseValues before, after;
    // before stays default-constructed on this path, so the JSON compares the new file's values
    // against empty ones.
    if (command.createFirst) {
        const NewLicenseResult result =
            createLicense(command.file, password.c_str(), command.kdf.strength, changes, key.signer());
        for (const auto &problem : result.problems)
            fail(problemText(source, problem));
        if (result.code != VL_OK)
            return fail(creationProblem(command.file, result.code));
        // Once the code is VL_OK, result.ok() decides failure; its problems were already printed
        // above.
        if (!result.ok())
            return exitFailure;
        if (!command.json)
            return 0;
        // A new file starts empty; what it holds now is read back once more.
        if (const int32_t code = readLicenseFile(command.file, password.view(), after); code != VL_OK)
            return fail(fileProblem(command.file, code));
        return print(changedJson(before, after));
    }

    LicenseSession session;
    int32_t code = session.open(command.file, password.view()).code;
    // The password is cleared as soon as the file has been opened, before the changes are applied.
    password.clear();
    ApplyResult applied;
    if (code == VL_OK) {
        // With --json, the values the changes were made on, on the try that saved them.
        applied = session.apply(changes, key.signer(), FolderSync::BeforeReturn, command.json ? &before : nullptr);
        // With problems the code is set to VL_OK, so they are printed below instead of as one file
        // error.
        code = applied.problems.empty() ? applied.code : VL_OK;
    }
    // The values after the save are read only for --json, and only when the save succeeded.
    if (code == VL_OK && applied.problems.empty() && command.json)
        code = session.values(after).code;
    if (code != VL_OK)
        return fail(fileProblem(command.file, code));
    for (const auto &problem : applied.problems)
        fail(problemText(source, problem));
    if (!applied.problems.empty())
        return exitFailure;
    return command.json ? print(changedJson(before, after)) : 0;
}

std::string takeArguments(ApplyOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    // --kdf only sets the strength for a file being created, so without --create it is a usage
    // problem.
    if (command.kdf.given && !command.createFirst)
        return "--kdf is for a file made with --create";
    // "-" leaves input empty, which means standard input, the same as leaving the argument out.
    if (arguments.size() > 1 && arguments[1] != "-") {
        command.input = arguments[1];
        if (command.input.empty())
            return "empty CHANGES file name";
    }
    // Anything from the third argument on is reported as unexpected.
    return unexpectedArgument(arguments, 2);
}

} // namespace

const CommandDescriptor &applyCommand()
{
    // Built once, on the first call. takeArguments is wrapped by withSigningCheck, and the
    // password and signing option groups are appended after the command's own options.
    static const CommandDescriptor descriptor = describeCommand<ApplyOptions>(
        {"apply",
         {"FILE [CHANGES.json]"},
         "make every change of a JSON object in one save",
         "Makes every change in a JSON object at once, in one save: all of them or, after any problem,\n"
         "none. The object is read from CHANGES.json, or from standard input without one or with \"-\"\n"
         "(after the password's line with --password-stdin); at most 1 MiB is read. Its members:\n"
         "\n"
         "  \"char\": [TEXT...]    as \"vestlock show --json\" prints them, whole or in part: element 0 is\n"
         "  \"num\": [NUMBER...]   variable 1, a shorter list leaves the rest, null leaves one; \"num\"\n"
         "  \"date\": [DATE...]    element 7, the count of IDs, must equal the count after the changes\n"
         "  \"ids\": [ID...]       the file's computer IDs become exactly these\n"
         "  \"ids\": {\"add\": [ID...], \"remove\": [ID...]}   removes (first occurrences), then appends\n"
         "  \"FIELD\": VALUE       a field by key or caption, as for \"vestlock set\" (see \"vestlock fields\")\n"
         "\n"
         "A text has at most 50 bytes of UTF-8; a number is a whole number in signed 32 bits; a DATE is\n"
         "\"MONTH/DAY/YEAR\" of the calendar (\"0/0/0\" clears it; \"HOURS:MINUTES:SECONDS\" for \"Last Used\n"
         "Time\") or {\"month\": M, \"day\": D, \"year\": Y}, stored as given. Example:\n"
         "\n"
         "  {\"Company Name\": \"ACME\", \"num:Product Serial Number\": 7, \"Soft Expiration Date\": \"12/31/2030\",\n"
         "   \"ids\": {\"add\": [4242], \"remove\": [9001]}}\n"
         "\n"
         "Every problem is listed with its line before anything is written. When another program saved\n"
         "the file meanwhile, the changes are made again on the newer version. With --sign the save is\n"
         "signed; on standard input the password's line comes first, then the passphrase's, then the\n"
         "object.\n",
         Completion::Files},
        std::vector{
            on(&ApplyOptions::createFirst,
               flagOption("--create", "", "create FILE first (it must not exist), with the password asked twice")),
            on(&ApplyOptions::kdf, kdfOption("with --create: min (tests only), interactive (default), moderate")),
            on(&ApplyOptions::json,
               jsonOption("print what changed: {\"changed\": [{\"key\", \"caption\", \"before\", \"after\"}...], "
                          "\"ids\": {\"removed\": [...], \"added\": [...]}}")),
        } + on(&ApplyOptions::password, passwordOptions()) +
            on(&ApplyOptions::signing, signingOptions()),
        withSigningCheck<ApplyOptions>(takeArguments), runApply);
    return descriptor;
}
