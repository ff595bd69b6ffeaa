#include "command_support.h"

namespace {

int runHelp(const Command &command)
{
    return print(helpText(command.helpTopic));
}

std::string takeArguments(Command &command, const std::vector<std::string> &arguments)
{
    command.action = Command::Action::Help;
    if (!arguments.empty()) {
        if (!findCommand(arguments[0]))
            return "unknown command '" + arguments[0] + "'";
        command.helpTopic = arguments[0];
    }
    return unexpectedArgument(arguments, 1);
}

} // namespace

const CommandDescriptor &helpCommand()
{
    static const CommandDescriptor descriptor{
        "help",
        {"[COMMAND]"},
        "show the help of the tool or of one command",
        "Shows what \"vestlock COMMAND --help\" shows, or without a command the tool's own help.\n",
        {},
        Completion::Commands,
        takeArguments,
        runHelp,
    };
    return descriptor;
}
