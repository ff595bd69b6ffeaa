#include "command_support.h"

namespace {

int runCreate(const Command &command)
{
    protectSecrets();
    SecretInput input(command.password, "password");
    SecretBuffer password;
    if (const auto problem = readNewPassword(input, password); !problem.empty())
        return fail(problem);
    const int32_t code = vl_lfcreate(command.file.c_str(), password.c_str(), command.kdfStrength);
    return code == VL_OK ? 0 : fail(creationProblem(command.file, code));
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
        "replaced.\n",
        withPasswordOptions({kdfOption("key derivation strength: min (tests only), interactive (default), moderate")}),
        Completion::Files,
        takeFileOnly<Command::Action::Create>,
        runCreate,
    };
    return descriptor;
}
