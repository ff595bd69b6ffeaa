/*
 * Implements "verify", which checks a license's signature against a required public key and an
 * optional product, and reports the outcome both as text and by exit status. runVerify reads the
 * key, asks for the password into a SecretBuffer that is cleared right after the file is read, and
 * reads the file through a signature reader that fills a SignatureFinding. It then turns the
 * finding into one result line or one JSON object. Trouble of any kind exits with 2, a readable
 * but failing signature with exitFailure, and a good one with 0.
 */
#include "command_support.h"
#include "license_access.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_model/license_session.h"
#include "license_model/signature_report.h"
#include "vestlock_tool/signing_options.h"

namespace {

// verify, as diff: 0 signed by the key and unchanged, 1 not, 2 trouble.
constexpr int exitVerifyTrouble = 2;

struct VerifyOptions {
    std::string file;
    SecretChoice password;
    std::string publicKey; // the text, or "@PATH" of a file holding it
    std::string product;   // empty: the signature may name any product, or none
    bool json = false;
};

int runVerify(const VerifyOptions &command)
{
    std::string publicKey;
    if (const auto problem = readPublicKey(command.publicKey, publicKey); !problem.empty())
        return fail(problem, exitVerifyTrouble);
    // Called before the password is read into memory.
    protectSecrets();
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    // A problem getting the password counts as trouble (2), not as a failed check.
    if (const auto asked = readPassword(input, "Password: ", password); !asked.empty())
        return fail(asked, exitVerifyTrouble);
    LicenseValues contents;
    SignatureFinding finding;
    const int32_t code =
        readLicenseFile(command.file, password.view(), contents, signatureReader(finding, publicKey, command.product));
    // Cleared as soon as the file has been read, before any output.
    password.clear();
    // Any failed read exits with 2, whatever its code.
    if (code != VL_OK)
        return fail(fileProblem(command.file, code), exitVerifyTrouble);
    // A key read from a file is told by that file's name.
    if (finding.verdict == VL_ERR_MALFORMED_KEY)
        return fail(publicKeySource(command.publicKey) + ": " + libraryWords(finding.verdict), exitVerifyTrouble);
    const std::string result = checkResult(finding);
    // An empty result means the verdict is none of the outcomes verify reports, so it is worded as
    // a problem with the file and exits with 2.
    if (result.empty())
        return fail(fileProblem(command.file, finding.verdict), exitVerifyTrouble);

    const std::string reason = checkReason(finding);
    // The JSON object is assembled by hand: every string goes through jsonString, and the
    // signature member comes from signatureJson.
    const std::string text = command.json
                                 ? "{\"file\": " + jsonString(command.file) + ", \"result\": " + jsonString(result) +
                                       ", \"key\": " + jsonString(finding.key) + ", \"reason\": " + jsonString(reason) +
                                       ", \"signature\": " + signatureJson(finding) + "}\n"
                                 : escapedName(command.file) + ": " + reason + "\n" + signedIssueLines(finding.report);
    // Output that could not be written exits with 2 instead of the verdict's status.
    if (print(text, exitVerifyTrouble) != 0)
        return exitVerifyTrouble;
    // Only VL_OK gives 0; every other verdict that gets here has been named by checkResult and
    // gives exitFailure.
    return finding.verdict == VL_OK ? 0 : exitFailure;
}

std::string takeArguments(VerifyOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
    // Checked after the options are parsed, so runVerify can rely on having a key text.
    if (command.publicKey.empty())
        return "missing --public-key";
    return unexpectedArgument(arguments, 1);
}

} // namespace

const CommandDescriptor &verifyCommand()
{
    static const CommandDescriptor descriptor = describeCommand<VerifyOptions>(
        {"verify",
         {"FILE"},
         "check that a license is signed by an issuer key and unchanged",
         "Checks FILE as a protected program does: that it is signed by the issuer key whose public key\n"
         "is given (as \"vestlock key public\" prints it) and that no issuer field or computer ID changed\n"
         "since; the usage fields may. With --product, also that the signature names that product, as a\n"
         "program that sells more than one product under one key asks. One line says the outcome: signed\n"
         "and unchanged, not signed, signed by another key (with both IDs), changed after signing, signed\n"
         "for another product (or for none), or signed by vestlock 1.2, whose signatures name no product.\n"
         "Which field changed cannot be told: the signature holds no copy of the values. The lines after\n"
         "it give what the signature names, as \"vestlock show\" prints them: \"product: NAME\",\n"
         "\"serial: ...\" and \"signed at: ...\" (UTC, ISO 8601). With --json it prints {\"file\",\n"
         "\"result\" (\"good\", \"not signed\", \"other key\", \"changed after signing\", \"other product\"\n"
         "or \"earlier version\"), \"key\", \"reason\", \"signature\": {\"signer\", \"usage\": [KEY...],\n"
         "\"product\", \"serial\", \"signed_at\"} or null}; what the signature does not name is null.\n"
         "Exit status: 0 when signed by that key (for that product) and unchanged, 1 when not, 2 on an\n"
         "error (among them a malformed public key).\n",
         Completion::Files},
        std::vector{
            on(&VerifyOptions::publicKey,
               publicKeyOption("the issuer's public key text, or @FILE for a file whose first line holds it", true)),
            on(&VerifyOptions::product,
               productOption("the product the signature must name; a 1.2 signature, which names none, is refused")),
            on(&VerifyOptions::json, jsonOption("print one JSON object instead"))} +
            on(&VerifyOptions::password, passwordOptions()),
        takeArguments, runVerify);
    return descriptor;
}
