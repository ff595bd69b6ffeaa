/*
 * Implements the diff command, which compares two license files and their signatures. runDiff
 * reads the optional public key, then one or two passwords. It reads both files, capturing each
 * signature finding through signatureReader. compareLicenses compares the fields and IDs, and
 * signedAlike compares the signatures. Unless --quiet is given it prints text or JSON, and its
 * exit status is 0 when both parts match, 1 when either differs and 2 on any error.
 */
#include "command_support.h"
#include "license_access.h"

#include "vestlock_tool/license_diff.h"
#include "vestlock_tool/signing_options.h"

#include <tuple>

namespace {

// diff, as diff(1): 0 the same, 1 different, 2 trouble.
constexpr int exitDiffTrouble = 2;

struct DiffOptions {
    std::string file;
    std::string otherFile;
    SecretChoice password;
    std::string publicKey; // the text, or "@PATH" of a file holding it; empty: the signatures are not checked
    // json and quiet exclude each other; takeArguments rejects the pair.
    bool json = false;
    bool quiet = false;
};

// Signed alike: by the same key, with the same usage fields, for the same product, and found the
// same by a check. The serial and the signing time are not compared: every license has its own.
bool signedAlike(const SignatureFinding &a, const SignatureFinding &b)
{
    // std::tie builds tuples of references, so == compares the seven parts one by one without
    // copying them.
    const auto part = [](const SignatureFinding &finding) {
        const SignatureReport &r = finding.report;
        return std::tie(r.isSigned, r.signer, r.usage, r.earlierVersion, r.product, finding.checked, finding.verdict);
    };
    return part(a) == part(b);
}

int runDiff(const DiffOptions &command)
{
    std::string publicKey;
    // The key is read before any password, so a bad key text or key file fails without a prompt.
    if (const auto problem = readPublicKey(command.publicKey, publicKey); !problem.empty())
        return fail(problem, exitDiffTrouble);
    protectSecrets();
    SecretInput input(command.password.source, "password");
    SecretBuffer passwordA, passwordB;
    if (const auto problem = readPassword(input, "Password: ", passwordA); !problem.empty())
        return fail(problem, exitDiffTrouble);
    // From a stream, a second line, if there is one, is B's password; on the terminal one serves both.
    bool ownPasswordB = false;
    // On the terminal no second password is read, and passwordA serves both files.
    if (!input.fromTerminal()) {
        const PasswordStatus second = input.next("", passwordB);
        // NoInput means the source had no second line, which is allowed; any other failure is an
        // error.
        if (second != PasswordStatus::Ok && second != PasswordStatus::NoInput)
            return fail("the second password could not be read", exitDiffTrouble);
        ownPasswordB = second == PasswordStatus::Ok;
    }

    LicenseValues reports[2];
    SignatureFinding signatures[2];
    const std::string *files[2] = {&command.file, &command.otherFile};
    for (int i = 0; i < 2; ++i) {
        // File B (i == 1) takes its own password only when a second line was actually read.
        const char *password = i == 1 && ownPasswordB ? passwordB.c_str() : passwordA.c_str();
        if (const int32_t code =
                readLicenseFile(*files[i], password, reports[i], signatureReader(signatures[i], publicKey));
            code != VL_OK)
            return fail(fileProblem(*files[i], code), exitDiffTrouble);
        // A signature that was checked but whose check gives no result text is treated as trouble
        // and reported with the library's words for the verdict.
        if (signatures[i].checked && checkResult(signatures[i]).empty())
            return fail(publicKeySource(command.publicKey) + ": " + libraryWords(signatures[i].verdict),
                        exitDiffTrouble);
    }
    // Both passwords are cleared once both files are read, before the comparing and printing.
    passwordA.clear();
    passwordB.clear();

    const LicenseDiff diff = compareLicenses(reports[0], reports[1]);
    const bool sameSigning = signedAlike(signatures[0], signatures[1]);
    if (!command.quiet) {
        // Signing is told only where it differs, so two unsigned files compare as they always did.
        std::string text;
        if (command.json) {
            // An empty signature member tells formatDiffJson to leave signing out, so files signed
            // alike give the same JSON as before.
            const std::string signature = sameSigning ? std::string()
                                                      : "{\"a\": " + signatureJson(signatures[0], true) +
                                                            ", \"b\": " + signatureJson(signatures[1], true) + "}";
            text = formatDiffJson(diff, reports[0], reports[1], signature);
        } else {
            text = formatDiffText(diff, reports[0], reports[1]);
            // Appends a "< A" and "> B" pair only when the two texts differ, so lines that match
            // add nothing.
            const auto lines = [&](const std::string &a, const std::string &b) {
                if (a != b)
                    text += "< " + a + "\n> " + b + "\n";
            };
            lines(signatureText(signatures[0]), signatureText(signatures[1]));
            // Product lines are compared only when both files are signed.
            if (signatures[0].report.isSigned && signatures[1].report.isSigned)
                lines(productLine(signatures[0].report), productLine(signatures[1].report));
        }
        // If the output cannot be written, the exit status is 2 even when the files differ.
        if (print(text, exitDiffTrouble) != 0)
            return exitDiffTrouble;
    }
    // Exit 1 if either the fields and IDs differ or the signing differs.
    return diff.same() && sameSigning ? 0 : 1;
}

std::string takeArguments(DiffOptions &command, const std::vector<std::string> &arguments)
{
    // FILE is at position 0 and FILE_B at position 1; any argument from position 2 on is rejected
    // by unexpectedArgument.
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    if (auto problem = takeFileArgument(arguments, 1, "FILE_B", command.otherFile); !problem.empty())
        return problem;
    if (command.json && command.quiet)
        return "--json and --quiet exclude each other";
    return unexpectedArgument(arguments, 2);
}

} // namespace

const CommandDescriptor &diffCommand()
{
    static const CommandDescriptor descriptor = describeCommand<DiffOptions>(
        {"diff",
         {"FILE_A FILE_B"},
         "compare the fields and computer IDs of two license files",
         "Lists the fields whose values differ (key, caption, the value in A after \"<\", in B after \">\")\n"
         "and the computer IDs only in A or only in B (\"< id ID\", \"> id ID\"). The order of the list is\n"
         "not compared, but how often an ID occurs is: [5, 5] and [5] differ by one \"< id 5\". One\n"
         "password opens both; from a source other than the terminal, a second line, if given, is B's.\n"
         "Where the two are signed differently (one not at all, by other keys, with other usage fields or\n"
         "for other products; the serial and the signing time are not compared), lines say how, \"< \" for\n"
         "A and \"> \" for B, as \"vestlock show\" puts it: who each claims to be signed by, or with\n"
         "--public-key what checking them against that key found (which then also tells a file changed\n"
         "after signing apart), and the products where they differ. With --json a member \"signature\":\n"
         "{\"a\", \"b\"}, each {\"signer\", \"usage\", \"product\", \"serial\", \"signed_at\", \"check\"} or\n"
         "null, \"check\" being \"not checked\" or what \"vestlock verify --json\" calls the result.\n"
         "Exit status: 0 when the two hold the same, 1 when they differ, 2 on an error.\n",
         Completion::Files},
        std::vector{
            on(&DiffOptions::publicKey,
               publicKeyOption("check both signatures against the issuer's public key text, or @FILE for a file "
                               "whose first line holds it")),
            on(&DiffOptions::json, jsonOption("print {\"fields\": [{\"key\", \"caption\", \"a\", \"b\"}...], "
                                              "\"ids\": {\"only_a\": [...], \"only_b\": [...]}} instead")),
            on(&DiffOptions::quiet, quietOption("print nothing; the exit status tells whether the files differ"))} +
            on(&DiffOptions::password, passwordOptions()),
        takeArguments, runDiff);
    return descriptor;
}
