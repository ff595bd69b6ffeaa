/*
 * Turns the tool's arguments into either a Command or a UsageError, and builds the help texts.
 * parseCommandLine first finds the command by its first argument. It then scans the rest once for
 * a help request, stopping at "--". Next it sorts every argument into options and positionals, and
 * last it checks the positionals against the chosen command. The commands table feeds both the
 * usage line attached to each error and the help listing. parseDecimal and parseDate read every
 * variable number, number, date part and computer ID.
 */
#include "command_line.h"

#include <charconv>
#include <limits>

namespace {

// Used when no command could be found, for a missing or unknown first argument.
const char *const toolUsage = "usage: vestlock create|show|set|ids FILE [ARGUMENTS] [--password-stdin]";

struct CommandInfo {
    const char *name;
    const char *usage;
    const char *help;
};

// The order here is the order of the general help listing; each usage must start with "usage: ",
// which helpText strips.
const CommandInfo commands[] = {
    {"create", "usage: vestlock create FILE [--kdf min|interactive|moderate] [--password-stdin]",
     "Creates a new license file with empty texts, zero numbers and dates and no computer IDs.\n"
     "The password is asked twice on the terminal and must not be empty. An existing file is never\n"
     "replaced.\n"
     "\n"
     "  --kdf STRENGTH     key derivation strength: min (tests only), interactive (default), moderate\n"},
    {"show", "usage: vestlock show FILE [--json] [--password-stdin]",
     "Prints every variable, one per line, as \"char N: TEXT\", \"num N: NUMBER\" and\n"
     "\"date N: MONTH/DAY/YEAR\", then each authorized computer ID as \"id POSITION: ID\".\n"
     "Control characters and backslashes in texts are written as \\xHH and \\\\.\n"
     "\n"
     "  --json             print one JSON object instead: {\"char\": [33 texts], \"num\": [29 numbers],\n"
     "                     \"date\": [9 {\"month\", \"day\", \"year\"}], \"ids\": [IDs]}; element 0 is\n"
     "                     variable 1. Bytes that are not UTF-8 are written as \\u00HH.\n"},
    {"set", "usage: vestlock set FILE char|num|date N VALUE [--password-stdin]",
     "Stores one variable: char N (1-33) takes a text of at most 50 bytes, num N (1-29) a decimal\n"
     "signed 32-bit number (num 8 is the count of computer IDs and cannot be set), date N (1-9)\n"
     "three decimal integers MONTH/DAY/YEAR stored as given, e.g. 12/31/2030 or 14/30/0.\n"
     "A VALUE that starts with '-' and is not a number goes after \"--\".\n"},
    {"ids", "usage: vestlock ids FILE [add ID|remove ID] [--password-stdin]",
     "Without add or remove, lists the authorized computer IDs one per line, in order.\n"
     "add appends a decimal signed 32-bit ID (duplicates allowed); remove deletes its first occurrence.\n"},
};

// Appended to every command's help.
const char *const commonOptions = "  --password-stdin   read the password from the first line of standard input\n"
                                  "  -h, --help         show this help\n";

// Linear search by exact name; nullptr for anything unknown, the empty string included.
const CommandInfo *findCommand(const std::string &name)
{
    for (const auto &info : commands)
        if (name == info.name)
            return &info;
    return nullptr;
}

// Decides whether an argument is read as an option. For example "-x-" and "--help" are options,
// while "+3" is not; a value that looks like an option must come after "--".
bool looksLikeOption(const std::string &arg)
{
    // "-5" is a negative number, and "-" alone is an ordinary argument.
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// "--name=value" is named without its value: someone trying "--password=..." must not see the
// password repeated on stderr, or in a log that keeps it.
std::string optionName(const std::string &arg)
{
    // With no '=' find gives npos and the whole argument is kept. For example, "--password=abc"
    // gives "--password".
    return arg.substr(0, arg.find('='));
}

// On an unknown name strength is left untouched and false is returned.
bool parseKdf(const std::string &text, int32_t &strength)
{
    if (text == "min")
        strength = VL_KDF_MIN;
    else if (text == "interactive")
        strength = VL_KDF_INTERACTIVE;
    else if (text == "moderate")
        strength = VL_KDF_MODERATE;
    else
        return false;
    return true;
}

// Reading "12/31/2030" goes like this: part 0 ends at the slash at index 2 ("12"), part 1 runs
// from 3 to the slash at 5 ("31"), and part 2 takes the rest ("2030"). Earlier parts may already
// be written when false is returned.
bool parseDate(const std::string &text, int32_t (&date)[3])
{
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const auto slash = text.find('/', start);
        const bool last = part == 2;
        // The first two parts must end at a slash and the last must not. So "12/31" fails in part
        // 1, which finds no slash, and "1/2/3/4" fails in part 2, which finds one.
        if (last != (slash == std::string::npos))
            return false;
        const auto end = last ? text.size() : slash;
        // An empty part, as in "1//2", fails because parseDecimal rejects empty text.
        if (!parseDecimal(text.substr(start, end - start), date[part]))
            return false;
        start = end + 1;
    }
    return true;
}

// Pairs the message with the command's own usage line rather than the tool-wide one.
UsageError usageError(std::string message, const CommandInfo &info)
{
    return {std::move(message), info.usage};
}

} // namespace

// Accepts one optional sign, so "+2147483647" and "-5" pass, but "+-5", "+", "", " 5" and "12abc"
// do not. value changes only on success.
bool parseDecimal(const std::string &text, int32_t &value)
{
    // from_chars takes no '+', and must consume every character.
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    // Empty text or a lone '+' holds no digits.
    if (first == last)
        return false;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    // Out-of-range input such as "2147483648" gives an error code here; end != last catches
    // trailing characters.
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

ParseResult parseCommandLine(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError{"missing command", toolUsage};
    // Help as the first argument comes before any command, and a default Command is returned for
    // it.
    if (args[0] == "--help" || args[0] == "-h")
        return Command{};
    const CommandInfo *info = findCommand(args[0]);
    if (!info) {
        // An unknown argument that looks like an option is reported as an option, without any
        // "=value" part.
        if (looksLikeOption(args[0]))
            return UsageError{"unknown option '" + optionName(args[0]) + "'", toolUsage};
        return UsageError{"unknown command '" + args[0] + "'", toolUsage};
    }

    Command command;
    const std::string name = info->name;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // Options may stand anywhere after the command; a request for help wins over any other error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Help after "--" is a value, as in set's "-- --help", so the scan stops there.
        if (args[i] == "--")
            break;
        if (args[i] == "--help" || args[i] == "-h") {
            Command help;
            help.helpTopic = name;
            return help;
        }
    }

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // After "--", and for anything not option-like such as "-5", the argument is positional. A
        // second "--" is therefore a positional too.
        if (optionsEnded || !looksLikeOption(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--password-stdin") {
            command.passwordFromStdin = true;
        } else if (arg == "--json" && name == "show") {
            command.json = true;
        } else if ((arg == "--kdf" || arg.starts_with("--kdf=")) && name == "create") {
            std::string value;
            if (arg == "--kdf") {
                if (i + 1 == args.size())
                    return usageError("--kdf needs a value", *info);
                // The next argument is taken as the value even if it looks like an option.
                value = args[++i];
            } else {
                // Skips the six characters of "--kdf=".
                value = arg.substr(6);
            }
            if (!parseKdf(value, command.kdfStrength))
                return usageError("unknown KDF strength '" + value + "'", *info);
        } else {
            return usageError("unknown option '" + optionName(arg) + "'", *info);
        }
    }

    if (positional.empty())
        return usageError("missing FILE", *info);
    command.file = positional[0];
    // An empty first positional, as from "", is refused here.
    if (command.file.empty())
        return usageError("empty FILE", *info);

    // The number of positionals the action takes, checked for extras at the end.
    std::size_t expected = 1;
    if (name == "create") {
        command.action = Command::Action::Create;
    } else if (name == "show") {
        command.action = Command::Action::Show;
    } else if (name == "set") {
        command.action = Command::Action::Set;
        expected = 4;
        if (positional.size() < expected) {
            const char *const names[] = {"FILE", "KIND", "N", "VALUE"};
            // positional.size() is 1 to 3 here, so it indexes the first missing name. For example,
            // FILE and KIND alone report "missing N".
            return usageError(std::string("missing ") + names[positional.size()], *info);
        }
        const std::string &kind = positional[1];
        const std::string &value = positional[3];
        // Only the syntax is checked; a number out of its kind's range, such as num 0, reaches the
        // library.
        if (!parseDecimal(positional[2], command.variable))
            return usageError("invalid variable number '" + positional[2] + "'", *info);
        if (kind == "char") {
            command.kind = Command::Kind::Character;
            // The text is taken as given; its length is left to the library, which answers with
            // exit 1, not 2.
            command.text = value;
        } else if (kind == "num") {
            command.kind = Command::Kind::Number;
            if (!parseDecimal(value, command.number))
                return usageError("invalid number '" + value + "'", *info);
        } else if (kind == "date") {
            command.kind = Command::Kind::Date;
            if (!parseDate(value, command.date))
                return usageError("invalid date '" + value + "', expected MONTH/DAY/YEAR", *info);
        } else {
            return usageError("unknown kind '" + kind + "', expected char, num or date", *info);
        }
    } else {
        // With nothing after FILE the IDs are listed; any second positional must be add or remove.
        command.action = Command::Action::ListIds;
        if (positional.size() > 1) {
            const std::string &verb = positional[1];
            if (verb == "add")
                command.action = Command::Action::AddId;
            else if (verb == "remove")
                command.action = Command::Action::RemoveId;
            else
                return usageError("unknown ids action '" + verb + "', expected add or remove", *info);
            expected = 3;
            if (positional.size() < expected)
                return usageError("missing ID", *info);
            if (!parseDecimal(positional[2], command.number))
                return usageError("invalid computer ID '" + positional[2] + "'", *info);
        }
    }
    // Reports the first positional beyond what the action takes.
    if (positional.size() > expected)
        return usageError("unexpected argument '" + positional[expected] + "'", *info);
    return command;
}

// A known topic gives its usage, help and the common options. Any other topic, the empty one
// included, gives the general text built from the table.
std::string helpText(const std::string &topic)
{
    if (const CommandInfo *info = findCommand(topic))
        return std::string(info->usage) + "\n\n" + info->help + "\n" + commonOptions;

    std::string text = "usage: vestlock COMMAND FILE [ARGUMENTS] [--password-stdin]\n"
                       "\n"
                       "Reads and changes password-protected license files.\n"
                       "\n"
                       "Commands:\n";
    for (const auto &info : commands)
        text += "  " + std::string(info.usage).substr(std::string("usage: ").size()) + "\n";
    text += "\n"
            "The password is read from the terminal without echo, or with --password-stdin from the first\n"
            "line of standard input; never from the command line.\n"
            "\n"
            "Options:\n";
    text += commonOptions;
    text += "\n"
            "Run \"vestlock COMMAND --help\" for a command's details.\n"
            "Exit status: 0 on success, 1 when the file could not be created, read or changed, 2 on a usage error.\n";
    return text;
}
