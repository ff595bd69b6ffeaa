#include "password_prompts.h"

#include "password_input.h"

#include <unistd.h>

namespace {

std::string passwordProblem(PasswordStatus status)
{
    switch (status) {
    case PasswordStatus::Ok:
        return {};
    case PasswordStatus::NoInput:
        return "no password given";
    case PasswordStatus::TooLong:
        return "the password is longer than " + std::to_string(SecretBuffer::capacity) + " bytes";
    case PasswordStatus::NulByte:
        return "the password holds a NUL byte";
    case PasswordStatus::NoTerminal:
        return "no terminal to ask for the password; use --password-stdin";
    case PasswordStatus::Failed:
        break;
    }
    return "the password could not be read";
}

} // namespace

std::string readPassword(bool fromStdin, const char *prompt, SecretBuffer &password)
{
    return passwordProblem(fromStdin ? readPasswordLine(STDIN_FILENO, password) : askPassword(prompt, password));
}

std::string readNewPassword(bool fromStdin, SecretBuffer &password)
{
    if (auto problem = readPassword(fromStdin, "New password: ", password); !problem.empty())
        return problem;
    // A file under an empty password would open for anyone; a slip of the Enter key must not make one.
    if (password.size() == 0)
        return "the password is empty";
    if (fromStdin)
        return {};
    SecretBuffer repeated;
    if (auto problem = readPassword(false, "Repeat the password: ", repeated); !problem.empty())
        return problem;
    if (!(password == repeated))
        return "the passwords do not match";
    return {};
}
