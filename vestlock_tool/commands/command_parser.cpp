// The parser of the tool's command line, from the descriptors.
#include "command_documents.h"

#include "vestlock_tool/tool_output.h"

#include <algorithm>

namespace {

bool looksLikeOption(const std::string &arg)
{
    // "-5" is a negative number, and "-" alone is an ordinary argument.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// "--name=value" is named without its value: someone trying "--password=..." must not see the
// password repeated on stderr, or in a log that keeps it.
std::string optionName(const std::string &arg)
{
    return arg.substr(0, arg.find('='));
}

} // namespace

const CommandDescriptor *findCommand(const std::string &name)
{
    for (const CommandDescriptor *command : commandDescriptors())
        if (command->name == name)
            return command;
    return nullptr;
}

ParseResult parseCommandLine(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError{"missing command", toolUsage()};
    if (args[0] == "--help" || args[0] == "-h")
        return HelpRequest{};
    if (args.size() == 1 && args[0] == "--version")
        return ToolRun([] { return print(versionText()); });
    // Hidden: the build writes the manual page and the completion scripts with these.
    if (args.size() == 1 && args[0] == "--generate-man")
        return ToolRun([] { return print(manualPage()); });
    if (args.size() == 1 && args[0] == "--generate-completion=bash")
        return ToolRun([] { return print(bashCompletion()); });
    if (args.size() == 1 && args[0] == "--generate-completion=zsh")
        return ToolRun([] { return print(zshCompletion()); });
    const CommandDescriptor *descriptor = findCommand(args[0]);
    if (!descriptor) {
        if (looksLikeOption(args[0]))
            return UsageError{"unknown option '" + optionName(args[0]) + "'", toolUsage()};
        return UsageError{"unknown command '" + args[0] + "'", toolUsage()};
    }
    const auto usageError = [&](const std::string &message) { return UsageError{message, usageText(*descriptor)}; };

    // Options may stand anywhere after the command; a request for help wins over any other error.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h")
            return HelpRequest{descriptor->name};
    }

    std::shared_ptr<CommandParse> command = descriptor->startParse();
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || !looksLikeOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string name = optionName(arg);
        const auto found =
            std::find_if(descriptor->options.begin(), descriptor->options.end(), [&](const OptionDefinition &option) {
                return name == option.name || (!option.shortName.empty() && name == option.shortName);
            });
        if (found == descriptor->options.end())
            return usageError("unknown option '" + name + "'");
        std::string value;
        if (found->value.empty()) {
            if (arg != name)
                return usageError(name + " takes no value");
        } else if (arg != name) {
            value = arg.substr(name.size() + 1);
        } else if (i + 1 == args.size()) {
            return usageError(name + " needs a value");
        } else {
            value = args[++i];
        }
        if (!found->value.empty() && value.empty())
            return usageError(name + " needs a value");
        const auto index = static_cast<std::size_t>(found - descriptor->options.begin());
        if (const std::string problem = command->takeOption(index, value); !problem.empty())
            return usageError(problem);
    }
    if (const std::string problem = command->takeArguments(positional); !problem.empty())
        return usageError(problem);
    return ToolRun([command] { return command->run(); });
}
