/*
 * Implements the create command, which makes a new license file. runCreate reads a new password
 * and opens the signing key if one was asked for. Without a signer it makes the file unsigned
 * through LicenseSession::createFile; with one it makes and signs it through createLicense.
 * createCommand builds the descriptor once, on first call, as a function-local static. The
 * descriptor ties CreateOptions to its option parsers, the signing-aware argument check and
 * runCreate.
 */
#include "command_support.h"

#include "vestlock_tool/new_license.h"
#include "vestlock_tool/signing_options.h"

namespace {

struct CreateOptions {
    std::string file;
    SecretChoice password;
    KdfChoice kdf;
    SigningOptions signing;
};

int runCreate(const CreateOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    // An empty problem text means the password was read; any other text is the message passed to
    // fail.
    if (const auto problem = readNewPassword(input, password); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(command.signing); !problem.empty())
        return fail(problem);
    // A null signer means no signing key was opened, so the library's plain create is enough and
    // nothing needs signing.
    if (!key.signer()) {
        const LicenseOutcome made = LicenseSession::createFile(command.file, password.view(), command.kdf.strength);
        // The library code is turned into a message naming the file; success gives exit status 0.
        return made.ok() ? 0 : fail(creationProblem(command.file, made.code));
    }
    // Made and signed in the one save that gives it its name, so no unsigned file is ever left there.
    const NewLicenseResult result =
        createLicense(command.file, password.c_str(), command.kdf.strength, {}, key.signer());
    return result.ok() ? 0 : fail(creationProblem(command.file, result.code));
}

} // namespace

const CommandDescriptor &createCommand()
{
    static const CommandDescriptor descriptor = describeCommand<CreateOptions>(
        {"create",
         {"FILE"},
         "make a new, empty license file",
         "Creates a new license file with empty texts, zero numbers and dates and no computer IDs.\n"
         "The password is asked twice on the terminal and must not be empty. An existing file is never\n"
         "replaced. With --sign the new file is signed by the issuer key (see \"vestlock key\").\n",
         Completion::Files},
        std::vector{on(&CreateOptions::kdf,
                       kdfOption("key derivation strength: min (tests only), interactive (default), moderate"))} +
            on(&CreateOptions::password, passwordOptions()) + on(&CreateOptions::signing, signingOptions()),
        withSigningCheck<CreateOptions>(takeFileOnly<CreateOptions>), runCreate);
    return descriptor;
}
