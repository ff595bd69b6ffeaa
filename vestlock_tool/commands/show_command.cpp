#include "command_support.h"
#include "license_access.h"

#include "license_model/json_writer.h"
#include "vestlock_tool/signing_options.h"

namespace {

struct ShowOptions {
    std::string file;
    SecretChoice password;
    bool json = false;
};

int runShow(const ShowOptions &command)
{
    LicenseValues contents;
    SignatureReport signature;
    if (!readAskedLicense(command.file, command.password, contents, &signature))
        return exitFailure;
    if (command.json)
        return print(licenseJson(contents));
    // A file without a signature prints as it always did.
    return print(formatText(contents) + (signature.isSigned ? signatureText(signature) + "\n" : ""));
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
         "A signed file ends with a line that names the key that signed it and the usage fields, which\n"
         "the signature leaves out: \"signed by issuer key 3F2A-91C0; usage fields (not signed): num.2\n"
         "Expiration Count, ...\". \"vestlock verify\" tells whether the signature holds.\n"
         "\n"
         "With --json it prints one object instead: {\"char\": [33 texts], \"num\": [29 numbers], \"date\":\n"
         "[9 {\"month\", \"day\", \"year\"}], \"ids\": [IDs]}; element 0 is variable 1. Bytes that are not\n"
         "UTF-8 (in a file another program wrote) are written as \\u00HH. \"vestlock apply\" takes this\n"
         "object back.\n",
         Completion::Files},
        std::vector{on(&ShowOptions::json, jsonOption("print one JSON object instead"))} +
            on(&ShowOptions::password, passwordOptions()),
        takeFileOnly<ShowOptions>, runShow);
    return descriptor;
}
