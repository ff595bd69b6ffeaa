/*
 * Reads secrets through a SecretInput, which sends each next() to its source: the terminal prompt,
 * standard input, a given fd, or a file it opens once and keeps open so later calls read the
 * following lines. problem() turns a status into a message, naming the option for fd and file
 * sources and using the m_openError that next() records for failed reads. readNewSecret builds on
 * both: it reads, refuses an empty secret, runs the optional check, and on the terminal only asks
 * again and compares.
 */
#include "password_prompts.h"

#include "input_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

SecretInput::SecretInput(const SecretSource &source, std::string name) : m_source(source), m_name(std::move(name)) {}

SecretInput::~SecretInput()
{
    if (m_fileFd >= 0)
        close(m_fileFd);
}

PasswordStatus SecretInput::next(const char *prompt, SecretBuffer &secret)
{
    switch (m_source.from) {
    case SecretSource::From::Terminal:
        return askPassword(prompt, secret);
    case SecretSource::From::Stdin:
        return readPasswordLine(STDIN_FILENO, secret);
    case SecretSource::From::Fd:
        // Cleared before each read, so an earlier failure's errno is not reported for a later one;
        // errno is kept only when this read failed.
        m_openError = 0;
        if (const PasswordStatus status = readPasswordLine(m_source.fd, secret); status != PasswordStatus::Failed)
            return status;
        m_openError = errno;
        return PasswordStatus::Failed;
    case SecretSource::From::File:
        // The open is tried once. After a failure m_openError stays set, so each later call
        // returns Failed without trying again and problem() reports the open's error.
        if (m_fileFd < 0 && m_openError == 0) {
            m_fileFd = open(m_source.file.c_str(), O_RDONLY | O_CLOEXEC);
            if (m_fileFd < 0)
                m_openError = errno;
        }
        if (m_fileFd < 0)
            return PasswordStatus::Failed;
        return readPasswordLine(m_fileFd, secret);
    }
    return PasswordStatus::Failed;
}

std::string SecretInput::problem(PasswordStatus status, const std::string &what) const
{
    // Names the option the secret came through when it is not the obvious place. The file's path
    // is left out: whoever typed the password there by mistake must not see it repeated.
    std::string where;
    if (m_source.from == SecretSource::From::Fd)
        where = "--" + m_name + "-fd " + std::to_string(m_source.fd) + ": ";
    else if (m_source.from == SecretSource::From::File)
        where = "--" + m_name + "-file: ";
    switch (status) {
    case PasswordStatus::Ok:
        return {};
    case PasswordStatus::NoInput:
        return where + "no " + (what.empty() ? m_name : what) + " given";
    case PasswordStatus::TooLong:
        return where + "the " + m_name + " is longer than " + std::to_string(SecretBuffer::capacity) + " bytes";
    case PasswordStatus::NulByte:
        return where + "the " + m_name + " holds a NUL byte";
    case PasswordStatus::NoTerminal:
        // No source prefix here: NoTerminal comes only from the terminal source, which has no
        // option to name.
        return "no terminal to ask for the " + m_name + "; use --" + m_name + "-stdin";
    case PasswordStatus::Failed:
        break;
    }
    // m_openError holds the open() error for a file or the read() errno for an fd. Stdin and the
    // terminal leave it 0 and get the general message.
    if (m_openError != 0)
        return where + fileErrorText(m_openError);
    return where + "the " + m_name + " could not be read";
}

std::string readPassword(SecretInput &input, const char *prompt, SecretBuffer &password)
{
    return input.problem(input.next(prompt, password));
}

std::string readNewSecret(SecretInput &input, SecretBuffer &secret, const char *prompt, const std::string &noun,
                          const std::string &what, const std::function<std::string(const SecretBuffer &)> &check)
{
    if (auto problem = input.problem(input.next(prompt, secret), what); !problem.empty())
        return problem;
    // An empty secret protects nothing; a slip of the Enter key must not make one.
    if (secret.size() == 0)
        return "the " + noun + " is empty";
    if (check)
        if (auto problem = check(secret); !problem.empty())
            return problem;
    // Only the terminal is asked twice. From any other source the next line is left for the next
    // read, as passwd relies on for the new password.
    if (!input.fromTerminal())
        return {};
    SecretBuffer repeated;
    const std::string repeatPrompt = "Repeat the " + noun + ": ";
    if (auto problem = readPassword(input, repeatPrompt.c_str(), repeated); !problem.empty())
        return problem;
    // On a mismatch secret still holds the first entry; callers go by the returned message.
    if (!(secret == repeated))
        return "the " + noun + "s do not match";
    return {};
}

std::string readNewPassword(SecretInput &input, SecretBuffer &password, const std::string &what)
{
    return readNewSecret(input, password, "New password: ", "password", what);
}
