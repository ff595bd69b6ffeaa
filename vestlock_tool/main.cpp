// vestlock: creates, shows and changes license files from the shell, over the same library the
// protected application uses. Each command is described, parsed and run by its descriptor in
// commands/.
#include "commands/command_documents.h"
#include "tool_output.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "vestlock: %s\n%s\n", error->message.c_str(), error->usage.c_str());
        return exitUsage;
    }
    if (const auto *help = std::get_if<HelpRequest>(&parsed))
        return print(helpText(help->topic));
    return std::get<ToolRun>(parsed)();
}
