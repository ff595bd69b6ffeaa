// vestlock: creates, shows and changes license files from the shell, over the same library the
// protected application uses.
#include "command_line.h"
#include "license_report.h"
#include "password_input.h"

#include <vestlock.h>

#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Every failure is reported on stderr with the program's prefix and gives exit status 1; main uses
// status 2 for usage errors instead.
int fail(const std::string &message)
{
    std::fprintf(stderr, "vestlock: %s\n", message.c_str());
    return exitFailure;
}

int failCode(int32_t code)
{
    return fail(vl_errstr(code));
}

// Empty when the password was read; otherwise what went wrong.
std::string passwordProblem(PasswordStatus status)
{
    // Failed, and any status not listed here, falls out of the switch to the generic message
    // below.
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

std::string readPassword(const Command &command, SecretBuffer &password)
{
    const bool create = command.action == Command::Action::Create;
    const PasswordStatus status = command.passwordFromStdin
                                      ? readPasswordLine(STDIN_FILENO, password)
                                      : askPassword(create ? "New password: " : "Password: ", password);
    // Opening an existing file accepts whatever was read, even an empty password; only creation
    // goes on to the checks below.
    if (auto problem = passwordProblem(status); !problem.empty() || !create)
        return problem;

    // A new file under an empty password would open for anyone; a slip of the Enter key must not make one.
    if (password.size() == 0)
        return "the password is empty";
    // A password piped in on stdin cannot be asked for twice, so only a password typed at the
    // terminal is confirmed.
    if (command.passwordFromStdin)
        return {};
    SecretBuffer repeated;
    if (auto problem = passwordProblem(askPassword("Repeat the password: ", repeated)); !problem.empty())
        return problem;
    // A mismatch is reported before any file exists, so a typo never leaves a file locked under an
    // unknown password.
    if (!(password == repeated))
        return "the passwords do not match";
    return {};
}

int32_t readContents(int32_t handle, LicenseReport &contents)
{
    // The library numbers variables from 1 and they are stored from index 0. The first call that
    // fails ends the read and its code is returned, which can leave contents partly filled.
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES; ++v) {
        // One byte more than the longest text, for the NUL.
        char buffer[VL_CHAR_MAX + 1];
        if (const int32_t code = vl_getvarchar(handle, v, buffer); code != VL_OK)
            return code;
        contents.texts[v - 1] = buffer;
    }
    for (int32_t v = 1; v <= VL_NUM_VARIABLES; ++v)
        if (const int32_t code = vl_getvarnum(handle, v, &contents.numbers[v - 1]); code != VL_OK)
            return code;
    for (int32_t v = 1; v <= VL_DATE_VARIABLES; ++v) {
        auto &date = contents.dates[v - 1];
        if (const int32_t code = vl_getvardate(handle, v, &date.month, &date.day, &date.year); code != VL_OK)
            return code;
    }
    // The ID count is itself a number variable, so the numbers must be read before the ID list. A
    // zero or negative count gives an empty list, and the loop below does not run.
    const int32_t count = contents.numbers[VL_NUM_COMPUTER_COUNT - 1];
    contents.ids.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int32_t position = 1; position <= count; ++position)
        if (const int32_t code = vl_copyget(handle, position, &contents.ids[position - 1]); code != VL_OK)
            return code;
    return VL_OK;
}

int32_t change(const Command &command, int32_t handle)
{
    // Only Set, AddId and RemoveId change the file. Any other action, or a kind the inner switch
    // does not cover, ends in VL_ERR_ARGUMENT.
    switch (command.action) {
    case Command::Action::Set:
        switch (command.kind) {
        case Command::Kind::Character:
            return vl_setvarchar(handle, command.variable, command.text.c_str());
        case Command::Kind::Number:
            return vl_setvarnum(handle, command.variable, command.number);
        case Command::Kind::Date:
            return vl_setvardate(handle, command.variable, command.date[0], command.date[1], command.date[2]);
        }
        break;
    case Command::Action::AddId:
        // A new ID is appended at the end of the list.
        return vl_copyadd(handle, VL_COPY_APPEND, command.number);
    case Command::Action::RemoveId:
        return vl_copydelete(handle, command.number);
    default:
        break;
    }
    return VL_ERR_ARGUMENT;
}

int print(const std::string &text)
{
    // A short write and a failed flush both count as failure, so output lost to a closed pipe or a
    // full disk gives status 1 instead of 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("the output could not be written");
    return 0;
}

int run(const Command &command)
{
    // From here on the process holds a password: no core file may keep it, and no other process of
    // the same user may read it out of this one's memory.
    prctl(PR_SET_DUMPABLE, 0);
    SecretBuffer password;
    if (const auto problem = readPassword(command, password); !problem.empty())
        return fail(problem);

    if (command.action == Command::Action::Create) {
        // Creation needs no handle: the file is written in one call, and the password is cleared
        // right after it, whether or not the call succeeded.
        const int32_t code = vl_lfcreate(command.file.c_str(), password.c_str(), command.kdfStrength);
        password.clear();
        return code == VL_OK ? 0 : failCode(code);
    }

    int32_t handle = 0;
    // Every action other than create opens the file read-write, the reading actions included.
    int32_t code = vl_lfopen(command.file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password.c_str(), &handle);
    // The password is cleared before anything else runs, so it stays in memory only while the file
    // is being opened.
    password.clear();
    if (code != VL_OK)
        return failCode(code);

    LicenseReport contents;
    const bool reads = command.action == Command::Action::Show || command.action == Command::Action::ListIds;
    code = reads ? readContents(handle, contents) : change(command, handle);
    // The handle is closed before the result is checked, so a failed read or change still releases
    // it.
    vl_lfclose(handle);
    if (code != VL_OK)
        return failCode(code);

    // Changing actions print nothing and exit with 0 once the change has succeeded.
    switch (command.action) {
    case Command::Action::Show:
        return print(command.json ? formatJson(contents) : formatText(contents));
    case Command::Action::ListIds: {
        std::string text;
        for (const int32_t id : contents.ids)
            text += std::to_string(id) + "\n";
        return print(text);
    }
    default:
        return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // argv[0] is left out, so the parser sees only the arguments.
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "vestlock: %s\n%s\n", error->message.c_str(), error->usage.c_str());
        return exitUsage;
    }
    const auto &command = std::get<Command>(parsed);
    // Help needs no password and no file, so it skips run entirely.
    if (command.action == Command::Action::Help)
        return print(helpText(command.helpTopic));
    return run(command);
}
