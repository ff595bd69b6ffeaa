#pragma once

#include "command_descriptor.h"

#include <string>
#include <vector>

// What the tool writes about its commands, all read from their descriptors: the usage lines and
// the help, the manual page, and the shell completions.

extern const char *const toolDescription;
extern const char *const passwordDescription;
extern const char *const exitStatusDescription;

// "usage: vestlock NAME FORM [OPTIONS]" per form, one per line; "   or: " before the second.
std::string usageText(const CommandDescriptor &command);
// "usage: vestlock COMMAND..." for the tool itself.
std::string toolUsage();

// The --help text of the tool (topic empty) or of one command.
std::string helpText(const std::string &topic);

// The tool's version and the library's, one per line.
std::string versionText();

// The manual page (troff), and the completion scripts for bash and zsh.
std::string manualPage();
std::string bashCompletion();
std::string zshCompletion();

// The names of the commands joined by separator.
std::string commandNames(const char *separator);
std::string joined(const std::vector<std::string> &words, const char *separator = " ");
// "--kdf STRENGTH", or a flag's name alone.
std::string optionWithValue(const OptionDefinition &option);
