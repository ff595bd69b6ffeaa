#include "command_support.h"

#include "vestlock_tool/save_retry.h"

namespace {

int runPasswd(const Command &command)
{
    protectSecrets();
    SecretInput input(command.password, "password");
    SecretBuffer old, fresh;
    if (const auto problem = readPassword(input, "Password: ", old); !problem.empty())
        return fail(problem);
    if (const auto problem = readNewPassword(input, fresh, "new password"); !problem.empty())
        return fail(problem);
    const int32_t code = changeWithRetries(command.file.c_str(), old.c_str(), [&](int32_t handle) {
        return vl_lfrekey(handle, fresh.c_str(), command.kdfStrength);
    });
    return code == VL_OK ? 0 : fail(fileProblem(command.file, code));
}

} // namespace

const CommandDescriptor &passwdCommand()
{
    static const CommandDescriptor descriptor{
        "passwd",
        {"FILE"},
        "give a license file a new password",
        "Gives the file a new password: the old one is asked, then the new one twice, on the terminal;\n"
        "from any other source the old password is its first line and the new the second. The new\n"
        "password must not be empty. The file is written again with a new salt and key.\n",
        withPasswordOptions({kdfOption("key derivation strength for the new key: min (tests only), interactive "
                                       "(default), moderate")}),
        Completion::Files,
        takeFileOnly<Command::Action::Passwd>,
        runPasswd,
    };
    return descriptor;
}
