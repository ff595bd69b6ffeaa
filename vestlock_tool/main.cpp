// vestlock: creates, shows and changes license files from the shell, over the same library the
// protected application uses. Each command is described, parsed and run by its descriptor in
// commands/.
#include "commands/command_descriptor.h"
#include "commands/command_support.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "vestlock: %s\n%s\n", error->message.c_str(), error->usage.c_str());
        return exitUsage;
    }
    const auto &command = std::get<Command>(parsed);
    if (command.descriptor)
        return command.descriptor->run(command);
    switch (command.action) {
    case Command::Action::Version:
        return print(versionText());
    case Command::Action::Generate:
        return print(command.generate == "man"    ? manualPage()
                     : command.generate == "bash" ? bashCompletion()
                                                  : zshCompletion());
    default:
        return print(helpText(command.helpTopic));
    }
}
