#include "command_support.h"

#include "vestlock_tool/new_license.h"
#include "vestlock_tool/signing_options.h"

namespace {

int runCreate(const Command &command)
{
    protectSecrets();
    SecretInput input(command.password, "password");
    SecretBuffer password;
    if (const auto problem = readNewPassword(input, password); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(command); !problem.empty())
        return fail(problem);
    if (!key.active()) {
        const int32_t code = vl_lfcreate(command.file.c_str(), password.c_str(), command.kdfStrength);
        return code == VL_OK ? 0 : fail(creationProblem(command.file, code));
    }
    // Made and signed in the one save that gives it its name, so no unsigned file is ever left there.
    const NewLicenseResult result = createLicense(command.file, password.c_str(), command.kdfStrength, {}, &key);
    return result.ok() ? 0 : fail(creationProblem(command.file, result.code));
}

} // namespace

const CommandDescriptor &createCommand()
{
    static const CommandDescriptor descriptor{
        "create",
        {"FILE"},
        "make a new, empty license file",
        "Creates a new license file with empty texts, zero numbers and dates and no computer IDs.\n"
        "The password is asked twice on the terminal and must not be empty. An existing file is never\n"
        "replaced. With --sign the new file is signed by the issuer key (see \"vestlock key\").\n",
        withSigningOptions(withPasswordOptions(
            {kdfOption("key derivation strength: min (tests only), interactive (default), moderate")})),
        Completion::Files,
        withSigningCheck(takeFileOnly<Command::Action::Create>),
        runCreate,
    };
    return descriptor;
}
