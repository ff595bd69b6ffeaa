#include "command_support.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_model/license_session.h"
#include "license_model/signature_report.h"
#include "vestlock_tool/input_text.h"
#include "vestlock_tool/signing_options.h"

namespace {

// verify, as diff: 0 signed by the key and unchanged, 1 not, 2 trouble.
constexpr int exitVerifyTrouble = 2;

// The public key text from the option: the text itself, or the first line of the file after '@'.
bool readPublicKey(const std::string &given, std::string &text, std::string &problem)
{
    if (given.empty() || given[0] != '@') {
        text = given;
        return true;
    }
    const std::string path = given.substr(1);
    std::string error;
    if (!readWholeFile(path, text, error, 4096)) {
        problem = escapedName(path) + ": " + error;
        return false;
    }
    text = withoutBlanks(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    return true;
}

struct VerifyOptions {
    std::string file;
    SecretChoice password;
    std::string publicKey; // the text, or "@PATH" of a file holding it
    bool json = false;
};

int runVerify(const VerifyOptions &command)
{
    std::string publicKey, problem;
    if (!readPublicKey(command.publicKey, publicKey, problem))
        return fail(problem, exitVerifyTrouble);
    protectSecrets();
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    if (const auto asked = readPassword(input, "Password: ", password); !asked.empty())
        return fail(asked, exitVerifyTrouble);
    LicenseSession session;
    const LicenseOutcome opened = session.open(command.file, password.view());
    password.clear();
    if (!opened.ok())
        return fail(fileProblem(command.file, opened.code), exitVerifyTrouble);
    const int32_t verdict = session.verify(publicKey);
    SignatureReport signature;
    const int32_t code = session.signature(signature).code;
    session.close();
    if (verdict == VL_ERR_MALFORMED_KEY) {
        // A key read from a file is told by that file's name.
        const std::string from =
            command.publicKey.rfind('@', 0) == 0 ? escapedName(command.publicKey.substr(1)) : "--public-key";
        return fail(from + ": " + libraryWords(verdict), exitVerifyTrouble);
    }
    if (code != VL_OK)
        return fail(fileProblem(command.file, code), exitVerifyTrouble);

    const std::string key = keyIdOf(publicKey);
    std::string result, reason;
    switch (verdictState(verdict)) {
    case SignatureState::Signed:
        result = "good";
        reason = "signed by issuer key " + key + " and unchanged since";
        break;
    case SignatureState::NotSigned:
        result = "not signed";
        reason = "not signed";
        break;
    case SignatureState::OtherKey:
        result = "other key";
        reason = "signed by another issuer key, " + signature.signer + ", not by " + key;
        break;
    case SignatureState::ChangedAfter:
        // The signature covers the values but keeps no copy of them, so which field changed
        // cannot be told.
        result = "changed after signing";
        reason = "changed after signing: an issuer's field or computer ID is not what issuer key " + key +
                 " signed; which one cannot be told from the file";
        break;
    case SignatureState::NoFile:
    case SignatureState::Unchecked:
        return fail(fileProblem(command.file, verdict), exitVerifyTrouble);
    }
    const std::string text = command.json
                                 ? "{\"file\": " + jsonString(command.file) + ", \"result\": " + jsonString(result) +
                                       ", \"key\": " + jsonString(key) + ", \"reason\": " + jsonString(reason) +
                                       ", \"signature\": " + signatureJson(signature) + "}\n"
                                 : escapedName(command.file) + ": " + reason + "\n";
    if (print(text, exitVerifyTrouble) != 0)
        return exitVerifyTrouble;
    return verdict == VL_OK ? 0 : exitFailure;
}

std::string takeArguments(VerifyOptions &command, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", command.file); !problem.empty())
        return problem;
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
         "since; the usage fields may. One line says the outcome: signed and unchanged, not signed,\n"
         "signed by another key (with both IDs), or changed after signing. Which field changed cannot be\n"
         "told: the signature holds no copy of the values. With --json it prints {\"file\", \"result\"\n"
         "(\"good\", \"not signed\", \"other key\" or \"changed after signing\"), \"key\", \"reason\",\n"
         "\"signature\": {\"signer\", \"usage\": [KEY...]} or null}.\n"
         "Exit status: 0 when signed by that key and unchanged, 1 when not, 2 on an error (among them a\n"
         "malformed public key).\n",
         Completion::Files},
        std::vector{on(&VerifyOptions::publicKey,
                       textOption("--public-key", "TEXT|@FILE",
                                  "the issuer's public key text, or @FILE for a file whose first line holds it",
                                  Completion::Nothing, true)),
                    on(&VerifyOptions::json, jsonOption("print one JSON object instead"))} +
            on(&VerifyOptions::password, passwordOptions()),
        takeArguments, runVerify);
    return descriptor;
}
