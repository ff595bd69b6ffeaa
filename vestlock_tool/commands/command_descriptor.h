#pragma once

#include "vestlock_tool/option_parser.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// One command's options while its arguments are parsed, whatever type its file gives them.
class CommandParse {
public:
    virtual ~CommandParse() = default;
    // Stores the value of the command's option number index; a problem in words, or empty.
    virtual std::string takeOption(std::size_t index, const std::string &value) = 0;
    // Takes the arguments that are not options, after every option; a problem in words, or empty.
    virtual std::string takeArguments(const std::vector<std::string> &arguments) = 0;
    // Runs the command with what was taken; the exit status.
    virtual int run() const = 0;
};

// How a command is called and described: the parser, the help, the manual page and the shell
// completion all read it.
struct CommandText {
    std::string name;
    std::vector<std::string> forms;           // the arguments of each form of the command, options apart
    std::string summary;                      // one line for the tool's list of commands
    std::string help;                         // paragraphs; lines starting with two blanks are kept as written
    Completion arguments = Completion::Files; // what the positional arguments complete to
};

// Everything about one command. A command is one file in commands/, NAME_command.cpp, which
// defines its own options and NAMECommand() returning describeCommand(...), and its name in the
// list in vestlock_tool/CMakeLists.txt.
struct CommandDescriptor : CommandText {
    std::vector<OptionDefinition> options;
    std::function<std::unique_ptr<CommandParse>()> startParse;
};

template <class Options>
using TakeArguments = std::function<std::string(Options &, const std::vector<std::string> &arguments)>;
template <class Options> using RunCommand = std::function<int(const Options &)>;

// How a command with Options is parsed and run.
template <class Options> struct CommandParts {
    std::vector<Option<Options>> options;
    TakeArguments<Options> take;
    RunCommand<Options> run;
};

template <class Options> class TypedCommandParse final : public CommandParse {
public:
    explicit TypedCommandParse(std::shared_ptr<const CommandParts<Options>> parts) : m_parts(std::move(parts)) {}
    std::string takeOption(std::size_t index, const std::string &value) override
    {
        return m_parts->options[index].take(m_parsed, value);
    }
    std::string takeArguments(const std::vector<std::string> &arguments) override
    {
        return m_parts->take(m_parsed, arguments);
    }
    int run() const override { return m_parts->run(m_parsed); }

private:
    std::shared_ptr<const CommandParts<Options>> m_parts;
    Options m_parsed;
};

// The descriptor of a command whose options are an Options, filled by options and take, then
// run.
template <class Options>
CommandDescriptor describeCommand(CommandText text, std::vector<Option<Options>> options, TakeArguments<Options> take,
                                  RunCommand<Options> run)
{
    CommandDescriptor descriptor{std::move(text), {}, {}};
    for (const auto &option : options)
        descriptor.options.push_back(option.definition);
    const auto parts =
        std::make_shared<const CommandParts<Options>>(std::move(options), std::move(take), std::move(run));
    descriptor.startParse = [parts]() -> std::unique_ptr<CommandParse> {
        return std::make_unique<TypedCommandParse<Options>>(parts);
    };
    return descriptor;
}

// Every command, in the order the help lists them (generated from the list in CMakeLists.txt).
const std::vector<const CommandDescriptor *> &commandDescriptors();

const CommandDescriptor *findCommand(const std::string &name);

// What a command line asks for.
struct HelpRequest {
    std::string topic; // the command whose help is asked for; empty for the tool's own
};
struct UsageError {
    std::string message; // what is wrong, without the program name
    std::string usage;   // the usage line of the command concerned, or of the tool
};
// A command with its options, or one of the tool's own (--version), ready to run; the exit status.
using ToolRun = std::function<int()>;
using ParseResult = std::variant<ToolRun, HelpRequest, UsageError>;

// args excludes the program name.
ParseResult parseCommandLine(const std::vector<std::string> &args);
