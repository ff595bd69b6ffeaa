/*
 * Implements "show", which prints a license's fields as text or as one JSON object. runShow first
 * reads the optional public key, then reads the file with a reader that records what the signature
 * shows into a SignatureFinding, and chooses its output from that finding and the json flag. The
 * text form adds signature lines only when the file is signed or a check was asked for. The
 * descriptor accepts the FILE argument alone.
 */
#include "command_support.h"
#include "license_access.h"

#include "license_model/json_writer.h"
#include "vestlock_tool/signing_options.h"

namespace {

struct ShowOptions {
    std::string file;
    SecretChoice password;
    std::string publicKey; // the text, or "@PATH" of a file holding it; empty: the signature is not checked
    bool json = false;
};

int runShow(const ShowOptions &command)
{
    std::string publicKey;
    // A problem with the key ends the command before the file is opened.
    if (const auto problem = readPublicKey(command.publicKey, publicKey); !problem.empty())
        return fail(problem);
    LicenseValues contents;
    SignatureFinding signature;
    // A failed read ends with exitFailure, and this function prints no message of its own for it.
    if (!readAskedLicense(command.file, command.password, contents, signatureReader(signature, publicKey)))
        return exitFailure;
    // A check whose verdict checkResult cannot name is reported against where the key came from,
    // e.g. the name of an @PATH file, rather than against the license file.
    if (signature.checked && checkResult(signature).empty())
        return fail(publicKeySource(command.publicKey) + ": " + libraryWords(signature.verdict));
    // The JSON form leaves out every signature line.
    if (command.json)
        return print(licenseJson(contents));
    // A file without a signature prints as it always did, unless a check was asked for.
    const bool told = signature.report.isSigned || signature.checked;
    // The signature line carries its own newline, and signedIssueLines is appended after it
    // whether or not told is set.
    return print(formatText(contents) + (told ? signatureText(signature) + "\n" : "") +
                 signedIssueLines(signature.report));
}

} // namespace

const CommandDescriptor &showCommand()
{
    static const CommandDescriptor descriptor = describeCommand<ShowOptions>(
        {"show",
         {"FILE"},
         "print every field and computer ID of a license file",
         "Prints every field on a line of its own, characters, numbers and dates in key order: its key,\n"
         "its caption where the window shows one, and its value; then each authorized computer ID with\n"
         "its position. Control characters and backslashes in texts are written as \\xHH and \\\\, a date\n"
         "as MONTH/DAY/YEAR and \"Last Used Time\" as HOURS:MINUTES:SECONDS. Lines of it:\n"
         "\n"
         "  char.1 Company Name: ACME, Inc.\n"
         "  char.22: \n"
         "  num.1 Product Serial Number: 1001\n"
         "  date.1 Soft Expiration Date: 12/31/2030\n"
         "  date.4 Last Used Time: 14:30:0\n"
         "  id 1: 4242\n"
         "\n"
         "After them a signed file has a line that names the key it claims to be signed by and the\n"
         "usage fields, which the signature leaves out: \"signed by issuer key 3F2A-91C0, not checked;\n"
         "usage fields (not signed): num.2 Expiration Count, ...\". With --public-key the signature is\n"
         "checked, and the line says what was found, as \"vestlock verify\" does (\"signed by issuer key\n"
         "3F2A-91C0 and unchanged since; ...\"; \"not signed\" for a file without a signature). Lines\n"
         "after it give what the signature names: \"product: NAME\" (\"none\" when it names none),\n"
         "\"serial: ...\" and \"signed at: ...\" (UTC, ISO 8601); for a signature of vestlock 1.2, which\n"
         "names none of them, one line says so.\n"
         "\n"
         "With --json it prints one object instead: {\"char\": [33 texts], \"num\": [29 numbers], \"date\":\n"
         "[9 {\"month\", \"day\", \"year\"}], \"ids\": [IDs]}; element 0 is variable 1. Bytes that are not\n"
         "UTF-8 (in a file another program wrote) are written as \\u00HH. \"vestlock apply\" takes this\n"
         "object back.\n",
         Completion::Files},
        std::vector{on(&ShowOptions::publicKey,
                       publicKeyOption("check the signature against the issuer's public key text, or @FILE for a "
                                       "file whose first line holds it")),
                    on(&ShowOptions::json, jsonOption("print one JSON object instead"))} +
            on(&ShowOptions::password, passwordOptions()),
        takeFileOnly<ShowOptions>, runShow);
    return descriptor;
}
