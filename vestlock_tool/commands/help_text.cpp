// The usage lines, the help and the version, read from the descriptors.
#include "command_documents.h"

#include <vestlock.h>

#include <algorithm>

#ifndef VESTLOCK_TOOL_VERSION
#error "VESTLOCK_TOOL_VERSION is set by the build"
#endif

// extern gives this namespace-scope const external linkage, which a const object otherwise lacks.
extern const char *const toolDescription =
    "Reads and changes password-protected license files: 33 texts, 29 numbers, 9 dates and a list of\n"
    "authorized computer IDs, kept encrypted under a password. A field is named by its key (char.1 to\n"
    "char.33, num.1 to num.29, date.1 to date.9) or by its caption as the Quillmark window shows it.\n";

extern const char *const passwordDescription =
    "The password is read from the terminal without echo, or from the first line of standard input\n"
    "(--password-stdin), of an open file descriptor (--password-fd N) or of a file (--password-file\n"
    "PATH); never from the command line. A command that reads two passwords (passwd, diff) takes the\n"
    "second from the next line of the same source.\n";

extern const char *const exitStatusDescription =
    "0 on success, 1 when a file could not be created, read or changed, 2 on a usage\n"
    "error; diff gives 0 for the same, 1 for a difference and 2 for trouble; issue 1 when any row failed.\n";

namespace {

constexpr std::size_t kWidth = 100;

// Words wrapped to kWidth; continuation lines start with indent.
std::string wrapped(const std::vector<std::string> &words, const std::string &first, const std::string &indent)
{
    std::string text = first, line = first;
    for (const std::string &word : words) {
        // A break happens only once the line holds more than the indent, so a word longer than the
        // width still goes on its own line; for example, with 95 characters on the line, "--json"
        // needs 95 + 1 + 6 = 102 > 100 and starts a new line.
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

std::vector<std::string> splitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // When find returns npos, min clamps it to the end. Runs of blanks give end == start and
        // add no empty word, so "a  b" gives ["a", "b"].
        const auto end = std::min(text.find(' ', start), text.size());
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The options of a usage line: required ones bare, the rest in brackets, a group in one pair.
std::vector<std::string> usageOptions(const CommandDescriptor &command)
{
    std::vector<std::string> items;
    // Required visible options come first and bare; the optional ones follow in brackets, and
    // hidden options are never shown.
    for (const OptionDefinition &option : command.options)
        if (option.required && !option.hidden)
            items.push_back(optionWithValue(option));
    for (std::size_t i = 0; i < command.options.size(); ++i) {
        const OptionDefinition &option = command.options[i];
        if (option.required || option.hidden)
            continue;
        // A short name is shown before the long one, as in "[-x|--name VALUE]".
        std::string item = "[" + (option.shortName.empty() ? "" : option.shortName + "|") + optionWithValue(option);
        // Only options next to each other with the same non-empty group join one bracket. The ++i
        // skips the joined options, so none is listed twice.
        while (!option.group.empty() && i + 1 < command.options.size() && command.options[i + 1].group == option.group)
            item += " | " + optionWithValue(command.options[++i]);
        items.push_back(item + "]");
    }
    return items;
}

std::vector<std::string> usageWords(const CommandDescriptor &command, const std::string &form)
{
    std::vector<std::string> words = splitWords(form);
    for (const std::string &item : usageOptions(command)) {
        // An item's own blanks must not break it over two lines.
        std::string joined = item;
        // Blanks become '\x01' so wrapped sees each item as one word; unjoined turns them back
        // after wrapping.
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

std::string optionHelp(const CommandDescriptor &command)
{
    std::string text;
    const auto entry = [&](const std::string &names, const std::string &help) {
        std::string line = "  " + names;
        // The names column is 26 wide. Names that leave no room for two spaces push the help onto
        // the next line, indented 26.
        if (line.size() + 2 > 26)
            line += "\n" + std::string(26, ' ');
        else
            line += std::string(26 - line.size(), ' ');
        text += wrapped(splitWords(help), line, std::string(26, ' ')) + "\n";
    };
    for (const OptionDefinition &option : command.options)
        if (!option.hidden)
            entry((option.shortName.empty() ? "" : option.shortName + ", ") + optionWithValue(option), option.help);
    entry("-h, --help", "show this help");
    return text;
}

} // namespace

std::string joined(const std::vector<std::string> &words, const char *separator)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

std::string commandNames(const char *separator)
{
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

std::string optionWithValue(const OptionDefinition &option)
{
    return option.value.empty() ? option.name : option.name + " " + option.value;
}

std::string usageText(const CommandDescriptor &command)
{
    std::string text;
    for (const std::string &form : command.forms) {
        const std::string first = (text.empty() ? "usage: vestlock " : "\n   or: vestlock ") + command.name + " ";
        // The first form starts "usage: vestlock NAME " and later ones start "\n   or: vestlock
        // NAME ". Continuation lines are indented 8.
        std::string line = unjoined(wrapped(usageWords(command, form), first, std::string(8, ' ')));
        // Trims the blank left after the name when a form has no words and the command has no
        // visible options.
        while (line.ends_with(" "))
            line.pop_back();
        text += line;
    }
    return text;
}

std::string versionText()
{
    // The version is unpacked as major * 1000000 + minor * 1000 + patch; for example, 2003004
    // prints as 2.3.4.
    const int32_t library = vl_version();
    return "vestlock " VESTLOCK_TOOL_VERSION "\nlibvestlock " + std::to_string(library / 1000000) + "." +
           std::to_string(library / 1000 % 1000) + "." + std::to_string(library % 1000) + "\n";
}

std::string helpText(const std::string &topic)
{
    // A known command gets its usage, its help and its options. Anything else, including the empty
    // topic, gets the tool help.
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
