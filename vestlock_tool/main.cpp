// vestlock: creates, shows and changes license files from the shell, over the same library the
// protected application uses.
#include "changes_json.h"
#include "command_line.h"
#include "input_text.h"
#include "issue_run.h"
#include "json_reader.h"
#include "license_diff.h"
#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_report.h"
#include "new_license.h"
#include "password_input.h"
#include "password_prompts.h"
#include "save_retry.h"

#include <vestlock.h>

#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// diff, as diff(1): 0 the same, 1 different, 2 trouble.
constexpr int exitDiffTrouble = 2;

int fail(const std::string &message, int status = exitFailure)
{
    std::fprintf(stderr, "vestlock: %s\n", message.c_str());
    return status;
}

int failCode(int32_t code)
{
    return fail(vl_errstr(code));
}

int32_t change(const Command &command, int32_t handle)
{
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
        return vl_copyadd(handle, VL_COPY_APPEND, command.number);
    case Command::Action::RemoveId:
        return vl_copydelete(handle, command.number);
    default:
        break;
    }
    return VL_ERR_ARGUMENT;
}

int print(const std::string &text, int failStatus = exitFailure)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("the output could not be written", failStatus);
    return 0;
}

std::string problemText(const std::string &source, const InputProblem &problem)
{
    std::string text = source;
    if (problem.line > 0)
        text += ":" + std::to_string(problem.line);
    text += ": ";
    if (!problem.where.empty())
        text += problem.where + ": ";
    return text + problem.message;
}

int runFields()
{
    std::string text;
    for (const FieldRef field : allFields())
        text += fieldLabel(field) + "\n";
    return print(text);
}

int runCreate(const Command &command)
{
    SecretBuffer password;
    if (const auto problem = readNewPassword(command.passwordFromStdin, password); !problem.empty())
        return fail(problem);
    const int32_t code = vl_lfcreate(command.file.c_str(), password.c_str(), command.kdfStrength);
    return code == VL_OK ? 0 : failCode(code);
}

int runRead(const Command &command)
{
    SecretBuffer password;
    if (const auto problem = readPassword(command.passwordFromStdin, "Password: ", password); !problem.empty())
        return fail(problem);
    int32_t handle = 0;
    int32_t code = vl_lfopen(command.file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password.c_str(), &handle);
    password.clear();
    if (code != VL_OK)
        return failCode(code);
    LicenseValues contents;
    code = readLicenseValues(handle, true, contents);
    vl_lfclose(handle);
    if (code != VL_OK)
        return failCode(code);
    if (command.action == Command::Action::Show)
        return print(command.json ? licenseJson(contents) : formatText(contents));
    std::string text;
    for (const int32_t id : contents.ids)
        text += std::to_string(id) + "\n";
    return print(text);
}

int runChange(const Command &command)
{
    SecretBuffer password;
    if (const auto problem = readPassword(command.passwordFromStdin, "Password: ", password); !problem.empty())
        return fail(problem);
    const int32_t code = changeWithRetries(command.file.c_str(), password.c_str(),
                                           [&](int32_t handle) { return change(command, handle); });
    return code == VL_OK ? 0 : failCode(code);
}

int runApply(const Command &command)
{
    const std::string source = command.input.empty() ? "standard input" : command.input;
    SecretBuffer password;
    // The password's line comes before the changes when both are on standard input; otherwise the
    // changes are checked first, so that nobody types a password only to learn the input is wrong.
    const bool passwordFirst = command.passwordFromStdin && command.input.empty();
    const auto askPassword = [&]() -> std::string {
        return command.createFirst ? readNewPassword(command.passwordFromStdin, password)
                                   : readPassword(command.passwordFromStdin, "Password: ", password);
    };
    if (passwordFirst)
        if (const auto problem = askPassword(); !problem.empty())
            return fail(problem);

    std::string text, error;
    const bool read = command.input.empty() ? readToEnd(STDIN_FILENO, text, error)
                                            : readWholeFile(command.input, text, error);
    if (!read)
        return fail(source + ": " + error);
    const auto parsed = readJson(text);
    if (const auto *bad = std::get_if<JsonError>(&parsed))
        return fail(source + ":" + std::to_string(bad->line) + ":" + std::to_string(bad->column) + ": " + bad->message);
    std::vector<InputProblem> problems;
    const LicenseChanges changes = changesFromJson(std::get<JsonValue>(parsed), problems);
    if (!problems.empty()) {
        for (const auto &problem : problems)
            fail(problemText(source, problem));
        return exitFailure;
    }

    if (!passwordFirst)
        if (const auto problem = askPassword(); !problem.empty())
            return fail(problem);

    if (command.createFirst) {
        const NewLicenseResult result = createLicense(command.file, password.c_str(), command.kdfStrength, changes);
        for (const auto &problem : result.problems)
            fail(problemText(source, problem));
        if (!result.systemError.empty())
            return fail(command.file + ": " + result.systemError);
        if (result.code != VL_OK)
            return failCode(result.code);
        return result.ok() ? 0 : exitFailure;
    }

    ApplyResult applied;
    const int32_t code = changeWithRetries(command.file.c_str(), password.c_str(), [&](int32_t handle) {
        applied = applyChanges(handle, changes);
        return applied.code;
    });
    if (code != VL_OK)
        return failCode(code);
    for (const auto &problem : applied.problems)
        fail(problemText(source, problem));
    return applied.problems.empty() ? 0 : exitFailure;
}

int runPasswd(const Command &command)
{
    SecretBuffer old, fresh;
    if (const auto problem = readPassword(command.passwordFromStdin, "Password: ", old); !problem.empty())
        return fail(problem);
    if (const auto problem = readNewPassword(command.passwordFromStdin, fresh); !problem.empty())
        return fail(problem == "no password given" ? "no new password given" : problem);
    const int32_t code = changeWithRetries(command.file.c_str(), old.c_str(), [&](int32_t handle) {
        return vl_lfrekey(handle, fresh.c_str(), command.kdfStrength);
    });
    return code == VL_OK ? 0 : failCode(code);
}

int runDiff(const Command &command)
{
    SecretBuffer passwordA, passwordB;
    if (const auto problem = readPassword(command.passwordFromStdin, "Password: ", passwordA); !problem.empty())
        return fail(problem, exitDiffTrouble);
    bool ownPasswordB = false;
    if (command.passwordFromStdin) {
        const PasswordStatus second = readPasswordLine(STDIN_FILENO, passwordB);
        if (second != PasswordStatus::Ok && second != PasswordStatus::NoInput)
            return fail("the second password could not be read", exitDiffTrouble);
        ownPasswordB = second == PasswordStatus::Ok;
    }

    LicenseValues reports[2];
    const std::string *files[2] = {&command.file, &command.otherFile};
    for (int i = 0; i < 2; ++i) {
        const char *password = i == 1 && ownPasswordB ? passwordB.c_str() : passwordA.c_str();
        int32_t handle = 0;
        int32_t code = vl_lfopen(files[i]->c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
        if (code == VL_OK) {
            code = readLicenseValues(handle, true, reports[i]);
            vl_lfclose(handle);
        }
        if (code != VL_OK)
            return fail(*files[i] + ": " + vl_errstr(code), exitDiffTrouble);
    }
    passwordA.clear();
    passwordB.clear();

    const LicenseDiff diff = compareLicenses(reports[0], reports[1]);
    const std::string text = command.json ? formatDiffJson(diff, reports[0], reports[1])
                                          : formatDiffText(diff, reports[0], reports[1]);
    if (print(text, exitDiffTrouble) != 0)
        return exitDiffTrouble;
    return diff.same() ? 0 : 1;
}

int run(const Command &command)
{
    // From here on the process holds a password: no core file may keep it, and no other process of
    // the same user may read it out of this one's memory.
    prctl(PR_SET_DUMPABLE, 0);
    switch (command.action) {
    case Command::Action::Create:
        return runCreate(command);
    case Command::Action::Show:
    case Command::Action::ListIds:
        return runRead(command);
    case Command::Action::Set:
    case Command::Action::AddId:
    case Command::Action::RemoveId:
        return runChange(command);
    case Command::Action::Apply:
        return runApply(command);
    case Command::Action::Issue:
        return runIssue(command);
    case Command::Action::Passwd:
        return runPasswd(command);
    case Command::Action::Diff:
        return runDiff(command);
    case Command::Action::Help:
    case Command::Action::Fields:
        break;
    }
    return exitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "vestlock: %s\n%s\n", error->message.c_str(), error->usage.c_str());
        return exitUsage;
    }
    const auto &command = std::get<Command>(parsed);
    if (command.action == Command::Action::Help)
        return print(helpText(command.helpTopic));
    if (command.action == Command::Action::Fields)
        return runFields();
    return run(command);
}
