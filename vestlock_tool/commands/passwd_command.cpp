/*
 * Implements passwd. The old password, then the new one, then the signing key are all obtained
 * before the license file is touched. The file is then opened with the old password and rekeyed
 * with the new one at the chosen KDF strength, signed by the key's signer. Because both passwords
 * come from one SecretInput, the reading order fixes the line order for non-terminal input: old
 * password first, new password second, then the passphrase.
 */
#include "command_support.h"

#include "vestlock_tool/signing_options.h"

namespace {

struct PasswdOptions {
    std::string file;
    SecretChoice password;
    KdfChoice kdf;
    SigningOptions signing;
};

int runPasswd(const PasswdOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    // Both buffers are filled from the same input, in the order below.
    SecretBuffer old, fresh;
    if (const auto problem = readPassword(input, "Password: ", old); !problem.empty())
        return fail(problem);
    if (const auto problem = readNewPassword(input, fresh, "new password"); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(command.signing); !problem.empty())
        return fail(problem);
    LicenseSession session;
    LicenseOutcome outcome = session.open(command.file, old.view());
    if (outcome.ok())
        outcome = session.rekey(fresh.view(), command.kdf.strength, key.signer());
    return outcome.ok() ? 0 : fail(fileProblem(command.file, outcome.code));
}

} // namespace

const CommandDescriptor &passwdCommand()
{
    static const CommandDescriptor descriptor = describeCommand<PasswdOptions>(
        {"passwd",
         {"FILE"},
         "give a license file a new password",
         "Gives the file a new password: the old one is asked, then the new one twice, on the terminal;\n"
         "from any other source the old password is its first line and the new the second. The new\n"
         "password must not be empty. The file is written again with a new salt and key; it keeps its\n"
         "signature, or with --sign is signed anew (the passphrase's line comes after both passwords).\n",
         Completion::Files},
        std::vector{on(&PasswdOptions::kdf, kdfOption("key derivation strength for the new key: min (tests only), "
                                                      "interactive (default), moderate"))} +
            on(&PasswdOptions::password, passwordOptions()) + on(&PasswdOptions::signing, signingOptions()),
        withSigningCheck<PasswdOptions>(takeFileOnly<PasswdOptions>), runPasswd);
    return descriptor;
}
