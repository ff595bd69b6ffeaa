#pragma once

#include "command_descriptor.h"
#include "vestlock_tool/license_report.h"

#include <cstdint>
#include <string>
#include <vector>

// What the commands share: their common options and how they report (license_access.h: how they
// read and change a file).

inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// An option that takes no value; set records it on the command.
OptionSpec flagOption(std::string name, std::string shortName, std::string help, void (*set)(Command &));
// An option with a value, which take checks and stores.
OptionSpec valueOption(std::string name, std::string value, std::string help, Completion completes,
                       std::function<std::string(Command &, const std::string &)> take);

// --password-stdin, --password-fd N and --password-file PATH, which choose where the password
// comes from; a later secret takes the same three under its own stem, with its own help for the
// stdin option when it is not the first line there.
std::vector<OptionSpec> secretSourceOptions(const std::string &stem, const std::string &stdinHelp,
                                            SecretSource Command::*source, std::string Command::*givenAs);
std::vector<OptionSpec> passwordOptions();
// options, then the password's three.
std::vector<OptionSpec> withPasswordOptions(std::vector<OptionSpec> options);
OptionSpec kdfOption(const std::string &help);
OptionSpec jsonOption(const std::string &help);
OptionSpec quietOption(const std::string &help);

// Prints "vestlock: MESSAGE" on standard error; returns status.
int fail(const std::string &message, int status = exitFailure);

// Why the library refused file, in words, with the file's name first. A file that cannot be opened
// is looked at again to say why: it does not exist, it is a folder, or the system's reason.
std::string fileProblem(const std::string &file, int32_t code);

// The same for a file being made: a save that fails there has no old version to keep.
std::string creationProblem(const std::string &file, int32_t code);

// Writes text to standard output; a failure to write is an error of its own.
int print(const std::string &text, int failStatus = exitFailure);

// A name as an error message shows it: control characters as \xHH, so a name cannot break the
// message's line or move the cursor.
std::string escapedName(const std::string &name);
// The same, a long name shortened in the middle, for names that come from a table: one bad row
// cannot flood the terminal.
std::string shownName(const std::string &name);

// From here on the process holds a password: no core file may keep it, and no other process of
// the same user may read it out of this one's memory.
void protectSecrets();

// "unexpected argument 'X'" for the first argument past expected ones, or empty.
std::string unexpectedArgument(const std::vector<std::string> &arguments, std::size_t expected);

// FILE, the first argument of most commands; a problem in words.
std::string takeFile(Command &command, const std::vector<std::string> &arguments);

// takeArguments of a command whose one argument is FILE: the command becomes action.
template <Command::Action action> std::string takeFileOnly(Command &command, const std::vector<std::string> &arguments)
{
    command.action = action;
    if (auto problem = takeFile(command, arguments); !problem.empty())
        return problem;
    return unexpectedArgument(arguments, 1);
}
