// The parser, the help, the manual page and the shell completion, all read from the descriptors.
#include "command_descriptor.h"

#include <algorithm>

#ifndef VESTLOCK_TOOL_VERSION
#error "VESTLOCK_TOOL_VERSION is set by the build"
#endif

namespace {

// Width limit, in bytes, of wrapped usage and help lines; a single word longer than this still
// stands alone on its line.
constexpr std::size_t kWidth = 100;

// Shared by the tool's --help text and the manual page, where troffParagraphs turns each line into
// filled text.
const char *const toolDescription =
    "Reads and changes password-protected license files: 33 texts, 29 numbers, 9 dates and a list of\n"
    "authorized computer IDs, kept encrypted under a password. A field is named by its key (char.1 to\n"
    "char.33, num.1 to num.29, date.1 to date.9) or by its caption as the Quillmark window shows it.\n";

const char *const passwordDescription =
    "The password is read from the terminal without echo, or from the first line of standard input\n"
    "(--password-stdin), of an open file descriptor (--password-fd N) or of a file (--password-file\n"
    "PATH); never from the command line. A command that reads two passwords (passwd, diff) takes the\n"
    "second from the next line of the same source.\n";

const char *const exitStatusDescription =
    "0 on success, 1 when a file could not be created, read or changed, 2 on a usage\n"
    "error; diff gives 0 for the same, 1 for a difference and 2 for trouble; issue 1 when any row failed.\n";

bool looksLikeOption(const std::string &arg)
{
    // "-5" is a negative number, and "-" alone is an ordinary argument.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// "--name=value" is named without its value: someone trying "--password=..." must not see the
// password repeated on stderr, or in a log that keeps it.
std::string optionName(const std::string &arg)
{
    // Without '=' find returns npos, and substr(0, npos) keeps the whole argument.
    return arg.substr(0, arg.find('='));
}

// The separator goes only between words: {"a", "b", "c"} with "|" gives "a|b|c", no words give an
// empty string, and an empty leading word adds no separator.
std::string joined(const std::vector<std::string> &words, const char *separator = " ")
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

std::string commandNames(const char *separator)
{
    // Names come in the order commandDescriptors returns them, which the usage line, the help list
    // and both completions follow.
    std::vector<std::string> names;
    for (const CommandDescriptor *command : commandDescriptors())
        names.push_back(command->name);
    return joined(names, separator);
}

std::string toolUsage()
{
    return "usage: vestlock " + commandNames("|") +
           " [ARGUMENTS] [OPTIONS]\n"
           "       vestlock --help | --version";
}

// Words wrapped to kWidth; continuation lines start with indent.
std::string wrapped(const std::vector<std::string> &words, const std::string &first, const std::string &indent)
{
    // text collects the result, while line holds only the current output line so its length can be
    // compared with kWidth.
    std::string text = first, line = first;
    for (const std::string &word : words) {
        // A break needs more than the indent on the line, so an overlong word goes alone on a line
        // instead of opening empty ones. Example: a 95-byte line and a 10-byte word give 95 + 1 +
        // 10 = 106 > 100, so the word starts the next line.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
            text += "\n" + indent;
            line = indent;
        } else if (!line.empty() && line.back() != ' ') {
            text += " ";
            line += " ";
        }
        text += word;
        line += word;
    }
    return text;
}

std::string optionWithValue(const OptionSpec &option)
{
    // Gives e.g. "--password-fd N", or "--json" for a flag.
    return option.value.empty() ? option.name : option.name + " " + option.value;
}

// The options of the usage line: required ones bare, the rest in brackets, a group in one pair.
std::vector<std::string> usageOptions(const CommandDescriptor &command)
{
    std::vector<std::string> items;
    for (const OptionSpec &option : command.options)
        if (option.required && !option.hidden)
            items.push_back(optionWithValue(option));
    for (std::size_t i = 0; i < command.options.size(); ++i) {
        const OptionSpec &option = command.options[i];
        if (option.required || option.hidden)
            continue;
        std::string item = "[" + (option.shortName.empty() ? "" : option.shortName + "|") + optionWithValue(option);
        // i is advanced past each merged option, so the outer loop does not list it again.
        while (!option.group.empty() && i + 1 < command.options.size() && command.options[i + 1].group == option.group)
            item += " | " + optionWithValue(command.options[++i]);
        items.push_back(item + "]");
    }
    return items;
}

// Only ' ' splits, so tabs and newlines stay inside words, and runs of blanks give no empty words:
// "FILE  KEY" gives {"FILE", "KEY"}.
std::vector<std::string> splitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find(' ', start), text.size());
        if (end > start)
            words.push_back(text.substr(start, end - start));
        // When end is text.size(), start passes the end and the loop stops.
        start = end + 1;
    }
    return words;
}

std::vector<std::string> usageWords(const CommandDescriptor &command, const std::string &form)
{
    std::vector<std::string> words = splitWords(form);
    for (const std::string &item : usageOptions(command)) {
        // An item's own blanks must not break it over two lines.
        std::string joined = item;
        // '\x01' stands in for the item's blanks so wrapped sees "[--kdf STRENGTH]" as one word;
        // unjoined puts the blanks back after wrapping.
        std::replace(joined.begin(), joined.end(), ' ', '\x01');
        words.push_back(joined);
    }
    return words;
}

std::string unjoined(std::string text)
{
    std::replace(text.begin(), text.end(), '\x01', ' ');
    return text;
}

// Names fill a column of 26; when fewer than two blanks would follow them, the help starts on the
// next line at column 26. Example: "  --password-file PATH" is 22 bytes, 22 + 2 = 24 fits, so 4
// blanks pad it.
std::string optionHelp(const CommandDescriptor &command)
{
    std::string text;
    const auto entry = [&](const std::string &names, const std::string &help) {
        std::string line = "  " + names;
        if (line.size() + 2 > 26)
            line += "\n" + std::string(26, ' ');
        else
            line += std::string(26 - line.size(), ' ');
        text += wrapped(splitWords(help), line, std::string(26, ' ')) + "\n";
    };
    for (const OptionSpec &option : command.options)
        if (!option.hidden)
            entry((option.shortName.empty() ? "" : option.shortName + ", ") + optionWithValue(option), option.help);
    // --help is listed for every command although no descriptor holds it; the parser answers it
    // before reading options.
    entry("-h, --help", "show this help");
    return text;
}

// Splits help paragraphs into the man page's filled text and kept lines.
std::string troffEscaped(const std::string &line)
{
    // Backslashes become \e and hyphens \- so troff prints them as written; a line starting with
    // '.' or '\'' gets \& in front so troff does not read it as a request.
    std::string out;
    for (const char c : line) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// Lines starting with two blanks are kept as written in a .nf block, without those blanks; other
// lines are filled, and an empty line starts a paragraph. Example: "a\n  b\nc" gives
// "a\n.PP\n.nf\nb\n.fi\nc\n". A final newline adds no empty line, and an open .nf block is closed
// at the end.
std::string troffParagraphs(const std::string &text)
{
    std::string out;
    bool kept = false;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool indented = line.starts_with("  ");
        if (indented != kept) {
            out += indented ? ".PP\n.nf\n" : ".fi\n";
            kept = indented;
        }
        if (line.empty())
            out += ".PP\n";
        else
            out += troffEscaped(indented ? line.substr(2) : line) + "\n";
    }
    if (kept)
        out += ".fi\n";
    return out;
}

// A single quote ends the shell's quoted string, adds an escaped quote and reopens it; brackets
// and colons are escaped because _arguments reads them as the help and action separators.
std::string zshQuoted(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Every visible option's short and long names, blank-separated, plus --help, as the word list for
// compgen -W.
std::string bashWords(const CommandDescriptor &command)
{
    std::string words;
    for (const OptionSpec &option : command.options)
        if (!option.hidden)
            words += (option.shortName.empty() ? "" : option.shortName + " ") + option.name + " ";
    return words + "--help";
}

// Returns a shell command whose output lists the candidates; Nothing gives "true", which prints
// nothing, so no completions are offered.
std::string bashAction(Completion completion, const std::vector<std::string> &words)
{
    switch (completion) {
    case Completion::Files:
        return "compgen -f -- \"$cur\"";
    case Completion::Folders:
        return "compgen -d -- \"$cur\"";
    case Completion::Words:
        return "compgen -W \"" + joined(words) + "\" -- \"$cur\"";
    case Completion::Commands:
        return "compgen -W \"" + commandNames(" ") + "\" -- \"$cur\"";
    case Completion::Nothing:
        break;
    }
    return "true";
}

// An _arguments action: a parenthesized list offers those words, and a single blank offers no
// matches while still showing the description.
std::string zshAction(Completion completion, const std::vector<std::string> &words)
{
    switch (completion) {
    case Completion::Files:
        return "_files";
    case Completion::Folders:
        return "_files -/";
    case Completion::Words:
        return "(" + joined(words) + ")";
    case Completion::Commands:
        return "(" + commandNames(" ") + ")";
    case Completion::Nothing:
        break;
    }
    return " ";
}

} // namespace

// Linear search by exact name; nullptr for an unknown name, which helpText takes as a request for
// the tool's own help.
const CommandDescriptor *findCommand(const std::string &name)
{
    for (const CommandDescriptor *command : commandDescriptors())
        if (command->name == name)
            return command;
    return nullptr;
}

std::string usageText(const CommandDescriptor &command)
{
    std::string text;
    for (const std::string &form : command.forms) {
        // The first form starts with "usage: ", each later one on a new line with "   or: ";
        // wrapped lines continue after 8 blanks.
        const std::string first = (text.empty() ? "usage: vestlock " : "\n   or: vestlock ") + command.name + " ";
        std::string line = unjoined(wrapped(usageWords(command, form), first, std::string(8, ' ')));
        // Blanks are trimmed from the end, as with an empty form, which would otherwise leave
        // "usage: vestlock NAME " with a trailing blank.
        while (line.ends_with(" "))
            line.pop_back();
        text += line;
    }
    return text;
}

std::string versionText()
{
    const int32_t library = vl_version();
    // The library version is read in groups of three digits: 1002003 prints as 1.2.3.
    return "vestlock " VESTLOCK_TOOL_VERSION "\nlibvestlock " + std::to_string(library / 1000000) + "." +
           std::to_string(library / 1000 % 1000) + "." + std::to_string(library % 1000) + "\n";
}

ParseResult parseCommandLine(const std::vector<std::string> &args)
{
    // Returns either a Command to run or a UsageError carrying the message and the usage text to
    // show with it.
    if (args.empty())
        return UsageError{"missing command", toolUsage()};
    Command command;
    if (args[0] == "--help" || args[0] == "-h")
        return command;
    // --version and the generators count only as the sole argument; with anything after them they
    // reach findCommand and fail as an unknown option.
    if (args.size() == 1 && args[0] == "--version") {
        command.action = Command::Action::Version;
        return command;
    }
    // Hidden: the build writes the manual page and the completion scripts with these.
    if (args.size() == 1 && (args[0] == "--generate-man" || args[0] == "--generate-completion=bash" ||
                             args[0] == "--generate-completion=zsh")) {
        command.action = Command::Action::Generate;
        // generate becomes "man", or the text after '=' ("bash" or "zsh").
        command.generate = args[0] == "--generate-man" ? "man" : args[0].substr(args[0].find('=') + 1);
        return command;
    }
    const CommandDescriptor *descriptor = findCommand(args[0]);
    if (!descriptor) {
        if (looksLikeOption(args[0]))
            return UsageError{"unknown option '" + optionName(args[0]) + "'", toolUsage()};
        return UsageError{"unknown command '" + args[0] + "'", toolUsage()};
    }
    const auto usageError = [&](const std::string &message) { return UsageError{message, usageText(*descriptor)}; };

    // Options may stand anywhere after the command; a request for help wins over any other error.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            command.helpTopic = descriptor->name;
            return command;
        }
    }

    command.descriptor = descriptor;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Non-option words, and everything after "--", are positional in the order given, whatever
        // options stand between them.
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
            std::find_if(descriptor->options.begin(), descriptor->options.end(), [&](const OptionSpec &option) {
                // Names must match exactly, so bundled short flags such as "-qx" are unknown
                // options.
                return name == option.name || (!option.shortName.empty() && name == option.shortName);
            });
        if (found == descriptor->options.end())
            return usageError("unknown option '" + name + "'");
        std::string value;
        if (found->value.empty()) {
            // A flag given a value is refused: "--json=1" gives "--json takes no value".
            if (arg != name)
                return usageError(name + " takes no value");
        } else if (arg != name) {
            // "--kdf=min" yields "min"; name.size() + 1 skips the '='.
            value = arg.substr(name.size() + 1);
        } else if (i + 1 == args.size()) {
            return usageError(name + " needs a value");
        } else {
            // The next argument is taken as the value even if it starts with '-': "--password-file
            // -x" takes "-x" as the path.
            value = args[++i];
        }
        // Catches both "--kdf=" and "--kdf ''", which would otherwise pass an empty value to take.
        if (!found->value.empty() && value.empty())
            return usageError(name + " needs a value");
        // The first option whose take reports a problem stops parsing, and its message is shown
        // with the command's usage.
        if (const std::string problem = found->take(command, value); !problem.empty())
            return usageError(problem);
    }
    // takeArguments runs after every option was taken, so any check it makes sees them all.
    if (const std::string problem = descriptor->takeArguments(command, positional); !problem.empty())
        return usageError(problem);
    return command;
}

std::string helpText(const std::string &topic)
{
    // A topic naming no command, the empty one included, gives the tool's help.
    if (const CommandDescriptor *command = findCommand(topic))
        return usageText(*command) + "\n\n" + command->help + "\nOptions:\n" + optionHelp(*command);

    std::string text = "usage: vestlock COMMAND [ARGUMENTS] [OPTIONS]\n"
                       "       vestlock help [COMMAND] | --help | --version\n\n" +
                       std::string(toolDescription) + "\nCommands:\n";
    for (const CommandDescriptor *command : commandDescriptors())
        text += "  " + command->name + std::string(10 - std::min<std::size_t>(9, command->name.size()), ' ') +
                command->summary + "\n";
    text += "\n" + std::string(passwordDescription) +
            "\n"
            "Options:\n"
            "  -h, --help              show this help, or with a command that command's\n"
            "  --version               show the versions of the tool and of the library\n"
            "\n"
            "Run \"vestlock help COMMAND\" or \"vestlock COMMAND --help\" for a command's details.\n"
            "\nExit status: " +
            exitStatusDescription;
    return text;
}

std::string manualPage()
{
    std::string page = ".\\\" Generated by \"vestlock --generate-man\" from the tool's command descriptors.\n"
                       ".TH VESTLOCK 1 \"\" \"Quillmark " VESTLOCK_TOOL_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\n"
                       "vestlock \\- create, read, change and issue password\\-protected license files\n"
                       ".SH SYNOPSIS\n.nf\n";
    // Each synopsis line is a form followed by the required visible options, and "[OPTIONS]" when
    // any visible option is optional.
    for (const CommandDescriptor *command : commandDescriptors()) {
        std::string options;
        bool optional = false;
        for (const OptionSpec &option : command->options) {
            if (option.required && !option.hidden)
                options += " " + optionWithValue(option);
            optional = optional || (!option.required && !option.hidden);
        }
        for (const std::string &form : command->forms)
            page += troffEscaped("vestlock " + command->name + (form.empty() ? "" : " " + form) + options +
                                 (optional ? " [OPTIONS]" : "")) +
                    "\n";
    }
    page += "vestlock \\-\\-help | \\-\\-version\n.fi\n.SH DESCRIPTION\n" + troffParagraphs(toolDescription) +
            ".SH COMMANDS\n";
    for (const CommandDescriptor *command : commandDescriptors()) {
        page += ".SS " + command->name + "\n.nf\n";
        std::string usage = usageText(*command);
        // Both prefixes are removed so each form stands as in the synopsis; find restarts from the
        // beginning after each erase, catching every occurrence.
        for (const std::string prefix : {"usage: ", "   or: "})
            for (auto at = usage.find(prefix); at != std::string::npos; at = usage.find(prefix))
                usage.erase(at, prefix.size());
        page += troffEscaped(usage) + "\n.fi\n.PP\n";
        page += troffParagraphs(command->help);
        for (const OptionSpec &option : command->options) {
            if (option.hidden)
                continue;
            const std::string names =
                troffEscaped((option.shortName.empty() ? "" : option.shortName + ", ") + option.name);
            // Options with a value use .BI, setting the names bold and the value name italic;
            // flags use .B.
            page += ".TP\n" +
                    (option.value.empty() ? ".B " + names : ".BI \"" + names + " \" " + troffEscaped(option.value)) +
                    "\n" + troffEscaped(option.help) + "\n";
        }
    }
    page += ".SH PASSWORDS\n" + troffParagraphs(passwordDescription) + ".SH EXIT STATUS\n" +
            troffParagraphs(exitStatusDescription) + ".SH SEE ALSO\n.BR quillmark (1)\n";
    return page;
}

std::string bashCompletion()
{
    // The first word completes to the commands, --help and --version; later words case on the
    // command name, choosing its option list and its argument action.
    std::string script = "# bash completion for vestlock; generated by \"vestlock --generate-completion=bash\".\n"
                         "_vestlock()\n"
                         "{\n"
                         "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                         "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                         "        mapfile -t COMPREPLY < <(compgen -W \"" +
                         commandNames(" ") +
                         " --help --version\" -- \"$cur\")\n"
                         "        return\n"
                         "    fi\n"
                         "    local options=\"\" arguments=true\n"
                         "    case ${COMP_WORDS[1]} in\n";
    for (const CommandDescriptor *command : commandDescriptors()) {
        script += "    " + command->name + ")\n        case $prev in\n";
        for (const OptionSpec &option : command->options)
            if (!option.hidden && !option.value.empty())
                script += "        " + option.name + ")\n            mapfile -t COMPREPLY < <(" +
                          bashAction(option.completes, option.words) + ")\n            return\n            ;;\n";
        // The single quotes keep $cur unexpanded until the eval below runs the action.
        script += "        esac\n        options=\"" + bashWords(*command) + "\"\n        arguments='" +
                  bashAction(command->arguments, {}) + "'\n        ;;\n";
    }
    script += "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
              "    else\n"
              "        mapfile -t COMPREPLY < <(eval \"$arguments\")\n"
              "    fi\n"
              "}\n"
              "complete -o filenames -F _vestlock vestlock\n";
    return script;
}

std::string zshCompletion()
{
    // _arguments -C sends the first word to the command state and the rest to the argument state,
    // which cases on $line[1], the command name.
    std::string script = "#compdef vestlock\n"
                         "# zsh completion for vestlock; generated by \"vestlock --generate-completion=zsh\".\n"
                         "_vestlock() {\n"
                         "    local curcontext=$curcontext state line\n"
                         "    _arguments -C \\\n"
                         "        '(- *)'{-h,--help}'[show the help]' \\\n"
                         "        '(- *)--version[show the versions of the tool and of the library]' \\\n"
                         "        '1:command:->command' \\\n"
                         "        '*::argument:->argument'\n"
                         "    case $state in\n"
                         "    command)\n"
                         "        local -a commands\n"
                         "        commands=(\n";
    for (const CommandDescriptor *command : commandDescriptors())
        script += "            '" + command->name + ":" + zshQuoted(command->summary) + "'\n";
    script += "        )\n"
              "        _describe command commands\n"
              "        ;;\n"
              "    argument)\n"
              "        case $line[1] in\n";
    for (const CommandDescriptor *command : commandDescriptors()) {
        script += "        " + command->name + ")\n            _arguments \\\n";
        for (const OptionSpec &option : command->options) {
            if (option.hidden)
                continue;
            const std::string help = "[" + zshQuoted(option.help) + "]";
            const std::string value =
                option.value.empty() ? ""
                                     : ":" + zshQuoted(option.value) + ":" + zshAction(option.completes, option.words);
            // A trailing "=" lets zsh take the value either after "=" or as the next word,
            // matching the parser's two forms.
            const std::string name = option.value.empty() ? option.name : option.name + "=";
            if (option.shortName.empty())
                script += "                '" + name + help + value + "' \\\n";
            else
                script += "                '(" + option.shortName + " " + option.name + ")'{" + option.shortName + "," +
                          name + "}'" + help + value + "' \\\n";
        }
        script += "                '(- *)'{-h,--help}'[show this help]'";
        // Commands whose arguments complete to nothing get no positional spec.
        if (command->arguments != Completion::Nothing)
            script += " \\\n                '*:argument:" + zshAction(command->arguments, {}) + "'";
        script += "\n            ;;\n";
    }
    script += "        esac\n"
              "        ;;\n"
              "    esac\n"
              "}\n"
              "_vestlock \"$@\"\n";
    return script;
}
