#pragma once

#include "vestlock_tool/command_line.h"

#include <functional>
#include <string>
#include <vector>

// What the shell completion offers for an option's value or an argument.
enum class Completion { Nothing, Files, Folders, Words, Commands };

// One option of a command. "--name VALUE" and "--name=VALUE" are both accepted for an option with
// a value; a flag takes none.
struct OptionSpec {
    std::string name;      // "--kdf"
    std::string shortName; // "-q", or empty
    std::string value;     // what the value is called in the help ("STRENGTH"); empty for a flag
    std::string help;      // one sentence for --help and the manual page
    Completion completes = Completion::Nothing;
    std::vector<std::string> words; // Completion::Words
    bool required = false;          // shown without brackets in the usage line; checked by takeArguments
    bool hidden = false;            // accepted, but in no help, page or completion
    // Stores the option on the command; a problem in words when the value is not one it takes.
    std::function<std::string(Command &, const std::string &value)> take;
    // Options of one group exclude each other and share one pair of brackets in the usage line.
    std::string group;
};

// Everything about one command: the parser, the dispatch, --help, the manual page and the shell
// completion all read it, so a command is added by adding its descriptor (one file in commands/,
// named in the list in vestlock_tool/CMakeLists.txt).
struct CommandDescriptor {
    std::string name;
    std::vector<std::string> forms; // the arguments of each form of the command, options apart
    std::string summary;            // one line for the tool's list of commands
    std::string help;               // paragraphs; lines starting with two blanks are kept as written
    std::vector<OptionSpec> options;
    Completion arguments = Completion::Files; // what the positional arguments complete to
    // Turns the arguments that are not options into the command, after every option was taken;
    // a problem in words for a usage error.
    std::function<std::string(Command &, const std::vector<std::string> &arguments)> takeArguments;
    // Does the work; the exit status.
    std::function<int(const Command &)> run;
};

// Every command, in the order the help lists them (generated from the list in CMakeLists.txt).
const std::vector<const CommandDescriptor *> &commandDescriptors();

const CommandDescriptor *findCommand(const std::string &name);

// "usage: vestlock NAME FORM [OPTIONS]" per form, one per line; "   or: " before the second.
std::string usageText(const CommandDescriptor &command);

// The tool's version and the library's, one per line.
std::string versionText();

// The manual page (troff), and the completion scripts for bash and zsh.
std::string manualPage();
std::string bashCompletion();
std::string zshCompletion();
