/*
 * Implements the help command, which prints helpText for an optional command name. takeArguments
 * accepts only a name that findCommand knows, so runHelp gets either a known command or an empty
 * topic, and the empty topic gives the tool's own help.
 */
#include "command_documents.h"
#include "command_support.h"

namespace {

struct HelpOptions {
    std::string topic; // empty: the tool's own help
};

int runHelp(const HelpOptions &command)
{
    return print(helpText(command.topic));
}

std::string takeArguments(HelpOptions &command, const std::vector<std::string> &arguments)
{
    if (!arguments.empty()) {
        if (!findCommand(arguments[0]))
            return "unknown command '" + arguments[0] + "'";
        command.topic = arguments[0];
    }
    // A second argument, or any later one, is rejected.
    return unexpectedArgument(arguments, 1);
}

} // namespace

const CommandDescriptor &helpCommand()
{
    static const CommandDescriptor descriptor = describeCommand<HelpOptions>(
        {"help",
         {"[COMMAND]"},
         "show the help of the tool or of one command",
         "Shows what \"vestlock COMMAND --help\" shows, or without a command the tool's own help.\n",
         Completion::Commands},
        {}, takeArguments, runHelp);
    return descriptor;
}
