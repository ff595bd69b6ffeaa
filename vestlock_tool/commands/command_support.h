#pragma once

#include "command_descriptor.h"
#include "vestlock_tool/license_report.h"
#include "vestlock_tool/signing_options.h"
#include "vestlock_tool/tool_output.h"

#include <string>
#include <vector>

// What the commands share beyond the option makers (vestlock_tool/option_parser.h): their FILE
// argument and the check of their signing options (license_access.h: how they read and change a
// file). A command's options name the file `file`, and its signing options `signing`.

// takeArguments of a command whose one argument is FILE.
template <class Options> std::string takeFileOnly(Options &options, const std::vector<std::string> &arguments)
{
    if (auto problem = takeFileArgument(arguments, 0, "FILE", options.file); !problem.empty())
        return problem;
    return unexpectedArgument(arguments, 1);
}

// takeArguments of a command that writes a license: take's, then the check of the signing options.
template <class Options> TakeArguments<Options> withSigningCheck(TakeArguments<Options> take)
{
    return [take = std::move(take)](Options &options, const std::vector<std::string> &arguments) {
        if (auto problem = take(options, arguments); !problem.empty())
            return problem;
        return signingOptionsProblem(options.signing);
    };
}
