#include "command_line.h"

#include "license_model/field_names.h"
#include "license_model/license_changes.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>

namespace {

const char *const toolUsage =
    "usage: vestlock create|show|set|ids|apply|issue|passwd|diff|fields [FILE] [ARGUMENTS] [--password-stdin]";

struct CommandInfo {
    const char *name;
    const char *usage;
    const char *help;
};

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
    {"set", "usage: vestlock set FILE char|num|date N VALUE | set FILE FIELD VALUE [--password-stdin]",
     "Stores one variable: char N (1-33) takes a text of at most 50 bytes, num N (1-29) a decimal\n"
     "signed 32-bit number (num 8 is the count of computer IDs and cannot be set), date N (1-9)\n"
     "three decimal integers MONTH/DAY/YEAR stored as given, e.g. 12/31/2030 or 14/30/0.\n"
     "A VALUE that starts with '-' and is not a number goes after \"--\".\n"
     "\n"
     "The second form names the field by key (char.1, num.5, date.1) or by its caption as the window\n"
     "shows it (\"Company Name\"; \"num:Product Serial Number\" where two kinds share a caption); a date\n"
     "must then be one of the calendar (0/0/0 clears it) and \"Last Used Time\" takes HOURS:MINUTES:SECONDS.\n"
     "When another program saved the file meanwhile, the change is made again on the newer version.\n"},
    {"ids", "usage: vestlock ids FILE [add ID|remove ID] [--password-stdin]",
     "Without add or remove, lists the authorized computer IDs one per line, in order.\n"
     "add appends a decimal signed 32-bit ID (duplicates allowed); remove deletes its first occurrence.\n"},
    {"apply", "usage: vestlock apply FILE [CHANGES.json] [--create] [--kdf STRENGTH] [--password-stdin]",
     "Makes every change in a JSON object at once, in one save: all of them or, after any problem,\n"
     "none. The object is read from CHANGES.json, or from standard input without one or with \"-\"\n"
     "(after the password's line with --password-stdin). Its members:\n"
     "\n"
     "  \"char\": [TEXT...]    as \"vestlock show --json\" prints them, whole or in part: element 0 is\n"
     "  \"num\": [NUMBER...]   variable 1, a shorter list leaves the rest, null leaves one; \"num\"\n"
     "  \"date\": [DATE...]    element 7, the count of IDs, must equal the count after the changes\n"
     "  \"ids\": [ID...]       the file's computer IDs become exactly these\n"
     "  \"ids\": {\"add\": [ID...], \"remove\": [ID...]}   removes (first occurrences), then appends\n"
     "  \"FIELD\": VALUE       a field by key or caption, as for \"vestlock set\" (see \"vestlock fields\")\n"
     "\n"
     "A text has at most 50 bytes of UTF-8; a number is a whole number in signed 32 bits; a DATE is\n"
     "\"MONTH/DAY/YEAR\" of the calendar (\"0/0/0\" clears it; \"HOURS:MINUTES:SECONDS\" for \"Last Used\n"
     "Time\") or {\"month\": M, \"day\": D, \"year\": Y}, stored as given. Example:\n"
     "  {\"Company Name\": \"ACME\", \"num:Product Serial Number\": 7, \"Soft Expiration Date\": \"12/31/2030\",\n"
     "   \"ids\": {\"add\": [4242], \"remove\": [9001]}}\n"
     "Every problem is listed with its line before anything is written. When another program saved\n"
     "the file meanwhile, the changes are made again on the newer version.\n"
     "\n"
     "  --create           create FILE first (it must not exist), with the password asked twice\n"
     "  --kdf STRENGTH     with --create: min (tests only), interactive (default), moderate\n"},
    {"issue",
     "usage: vestlock issue --data CUSTOMERS.csv --out FOLDER [--template T.json] [--name-column COL]\n"
     "        [--password-column COL] [--jobs N] [--kdf STRENGTH] [--dry-run] [--password-stdin]",
     "Creates one new license file per row of a CSV table (RFC 4180; UTF-8, a byte-order mark and CR LF\n"
     "or LF line ends are fine). The first row names the columns: fields by key or caption as for\n"
     "\"vestlock set\", \"ids\" (computer IDs separated by blanks or ';'), the name column and the\n"
     "password column. Each file gets the template's changes (the JSON of \"vestlock apply\"), then the\n"
     "row's values over them; an empty cell keeps the template's value, an \"ids\" cell replaces its IDs.\n"
     "The file is FOLDER/NAME, NAME taken from the name column, \".lf\" added unless it ends in \".lf\"\n"
     "or \".ini\". Each file appears only complete; a row that fails leaves no file, is reported with\n"
     "its line and column, and the other rows go on. An existing file is never replaced.\n"
     "One password serves every file (asked twice on the terminal, or the first line of standard\n"
     "input), unless a password column gives each its own.\n"
     "Exit status: 0 when every row was issued, 1 when any failed, 2 on a usage error.\n"
     "\n"
     "  --data FILE          the CSV table\n"
     "  --out FOLDER         where the files go (it must exist)\n"
     "  --template FILE      JSON changes every file starts from\n"
     "  --name-column COL    the column that names the files (default: file)\n"
     "  --password-column COL  the column that holds each file's password\n"
     "  --jobs N             files made at once (default: the number of cores); each takes the key\n"
     "                       derivation's memory (64 MiB at the interactive strength)\n"
     "  --kdf STRENGTH       min (tests only), interactive (default), moderate\n"
     "  --dry-run            check every row and write nothing\n"},
    {"passwd", "usage: vestlock passwd FILE [--kdf STRENGTH] [--password-stdin]",
     "Gives the file a new password: the old one is asked, then the new one twice, on the terminal;\n"
     "with --password-stdin the old password is the first line of standard input, the new the second.\n"
     "The new password must not be empty. The file is written again with a new salt and key.\n"
     "\n"
     "  --kdf STRENGTH     key derivation strength for the new key: min (tests only), interactive\n"
     "                     (default), moderate\n"},
    {"diff", "usage: vestlock diff FILE_A FILE_B [--json] [--password-stdin]",
     "Lists the fields whose values differ (key, caption, the value in A after \"<\", in B after \">\")\n"
     "and the computer IDs only in A or only in B (\"< id ID\", \"> id ID\"; the order of the list is\n"
     "not compared). One password opens both; with --password-stdin a second line, if given, is B's.\n"
     "Exit status: 0 when the two hold the same, 1 when they differ, 2 on an error.\n"
     "\n"
     "  --json             print {\"fields\": [{\"key\", \"caption\", \"a\", \"b\"}...],\n"
     "                     \"ids\": {\"only_a\": [...], \"only_b\": [...]}} instead\n"},
    {"fields", "usage: vestlock fields",
     "Lists every field's key and, where the window shows it, its caption: the names that \"set\",\n"
     "\"apply\" and \"issue\" take. No file and no password.\n"},
};

const char *const commonOptions = "  --password-stdin   read the password from the first line of standard input\n"
                                  "  -h, --help         show this help\n";

const CommandInfo *findCommand(const std::string &name)
{
    for (const auto &info : commands)
        if (name == info.name)
            return &info;
    return nullptr;
}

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

bool parseDate(const std::string &text, int32_t (&date)[3])
{
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const auto slash = text.find('/', start);
        const bool last = part == 2;
        if (last != (slash == std::string::npos))
            return false;
        const auto end = last ? text.size() : slash;
        if (!parseDecimal(text.substr(start, end - start), date[part]))
            return false;
        start = end + 1;
    }
    return true;
}

UsageError usageError(std::string message, const CommandInfo &info)
{
    return {std::move(message), info.usage};
}

} // namespace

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
    if (first == last)
        return false;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    if (error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

namespace {

// Options that take a value, then options that stand alone, each with the commands that accept it.
struct KnownOption {
    const char *name;
    std::initializer_list<const char *> commands;
};

const KnownOption valueOptions[] = {
    {"--kdf", {"create", "apply", "issue", "passwd"}},
    {"--template", {"issue"}},
    {"--data", {"issue"}},
    {"--out", {"issue"}},
    {"--name-column", {"issue"}},
    {"--password-column", {"issue"}},
    {"--jobs", {"issue"}},
};

const KnownOption flagOptions[] = {
    {"--password-stdin", {"create", "show", "set", "ids", "apply", "issue", "passwd", "diff"}},
    {"--json", {"show", "diff"}},
    {"--create", {"apply"}},
    {"--dry-run", {"issue"}},
};

bool accepts(std::initializer_list<const char *> commands, const std::string &command)
{
    for (const char *name : commands)
        if (command == name)
            return true;
    return false;
}

// Sets one option's value on the command; a message when the value is not one the option takes.
std::string takeValue(Command &command, const std::string &option, const std::string &value)
{
    if (option == "--kdf") {
        if (!parseKdf(value, command.kdfStrength))
            return "unknown KDF strength '" + value + "'";
    } else if (option == "--template") {
        command.templateFile = value;
    } else if (option == "--data") {
        command.dataFile = value;
    } else if (option == "--out") {
        command.outFolder = value;
    } else if (option == "--name-column") {
        command.nameColumn = value;
    } else if (option == "--password-column") {
        command.passwordColumn = value;
    } else if (option == "--jobs") {
        int32_t jobs = 0;
        if (!parseDecimal(value, jobs) || jobs < 1 || jobs > 256)
            return "--jobs takes a number from 1 to 256, not '" + value + "'";
        command.jobs = jobs;
    }
    if (value.empty())
        return option + " needs a value";
    return {};
}

// "set FILE FIELD VALUE": the field by name, the value converted by its kind.
std::optional<UsageError> namedSet(Command &command, const std::vector<std::string> &positional, const CommandInfo &info)
{
    const FieldLookup found = findField(positional[1]);
    if (!found.field)
        return usageError(found.problem, info);
    if (positional.size() < 3)
        return usageError("missing VALUE", info);
    if (positional.size() > 3)
        return usageError("unexpected argument '" + positional[3] + "'", info);
    FieldValue value;
    std::string problem;
    if (!valueFromText(*found.field, positional[2], value, problem))
        return usageError(fieldLabel(*found.field) + ": " + problem, info);
    command.variable = found.field->variable;
    switch (found.field->kind) {
    case FieldKind::Character:
        command.kind = Command::Kind::Character;
        command.text = value.text;
        break;
    case FieldKind::Number:
        command.kind = Command::Kind::Number;
        command.number = value.number;
        break;
    default:
        command.kind = Command::Kind::Date;
        std::copy(value.date.begin(), value.date.end(), command.date);
        break;
    }
    return std::nullopt;
}

} // namespace

ParseResult parseCommandLine(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError{"missing command", toolUsage};
    if (args[0] == "--help" || args[0] == "-h")
        return Command{};
    const CommandInfo *info = findCommand(args[0]);
    if (!info) {
        if (looksLikeOption(args[0]))
            return UsageError{"unknown option '" + optionName(args[0]) + "'", toolUsage};
        return UsageError{"unknown command '" + args[0] + "'", toolUsage};
    }

    Command command;
    const std::string name = info->name;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    bool kdfGiven = false;
    // Options may stand anywhere after the command; a request for help wins over any other error.
    for (std::size_t i = 1; i < args.size(); ++i) {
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
        if (optionsEnded || !looksLikeOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string option = optionName(arg);
        bool known = false;
        for (const auto &flag : flagOptions) {
            if (arg == flag.name && accepts(flag.commands, name)) {
                known = true;
                if (option == "--password-stdin")
                    command.passwordFromStdin = true;
                else if (option == "--json")
                    command.json = true;
                else if (option == "--create")
                    command.createFirst = true;
                else if (option == "--dry-run")
                    command.dryRun = true;
            }
        }
        for (const auto &valued : valueOptions) {
            if (option != valued.name || !accepts(valued.commands, name))
                continue;
            known = true;
            std::string value;
            if (arg == option) {
                if (i + 1 == args.size())
                    return usageError(option + " needs a value", *info);
                value = args[++i];
            } else {
                value = arg.substr(option.size() + 1);
            }
            if (const std::string problem = takeValue(command, option, value); !problem.empty())
                return usageError(problem, *info);
            kdfGiven = kdfGiven || option == "--kdf";
        }
        if (!known)
            return usageError("unknown option '" + option + "'", *info);
    }

    if (name == "fields" || name == "issue") {
        if (!positional.empty())
            return usageError("unexpected argument '" + positional[0] + "'", *info);
        if (name == "fields") {
            command.action = Command::Action::Fields;
            return command;
        }
        command.action = Command::Action::Issue;
        if (command.dataFile.empty())
            return usageError("missing --data", *info);
        if (command.outFolder.empty())
            return usageError("missing --out", *info);
        if (command.passwordFromStdin && !command.passwordColumn.empty())
            return usageError("--password-stdin and --password-column exclude each other", *info);
        return command;
    }

    if (positional.empty())
        return usageError("missing FILE", *info);
    command.file = positional[0];
    if (command.file.empty())
        return usageError("empty FILE", *info);

    std::size_t expected = 1;
    const auto isKind = [](const std::string &word) { return word == "char" || word == "num" || word == "date"; };
    if (name == "create") {
        command.action = Command::Action::Create;
    } else if (name == "show") {
        command.action = Command::Action::Show;
    } else if (name == "passwd") {
        command.action = Command::Action::Passwd;
    } else if (name == "apply") {
        command.action = Command::Action::Apply;
        expected = 2;
        if (kdfGiven && !command.createFirst)
            return usageError("--kdf is for a file made with --create", *info);
        if (positional.size() > 1 && positional[1] != "-")
            command.input = positional[1];
        if (command.input.empty() && positional.size() > 1 && positional[1] != "-")
            return usageError("empty CHANGES file name", *info);
    } else if (name == "diff") {
        command.action = Command::Action::Diff;
        expected = 2;
        if (positional.size() < 2)
            return usageError("missing FILE_B", *info);
        command.otherFile = positional[1];
        if (command.otherFile.empty())
            return usageError("empty FILE_B", *info);
    } else if (name == "set" && positional.size() >= 2 && !isKind(positional[1]) &&
               (positional.size() != 4 || findField(positional[1]).field)) {
        command.action = Command::Action::Set;
        if (auto error = namedSet(command, positional, *info))
            return *error;
        return command;
    } else if (name == "set") {
        command.action = Command::Action::Set;
        expected = 4;
        if (positional.size() < expected) {
            const char *const names[] = {"FILE", "KIND", "N", "VALUE"};
            return usageError(std::string("missing ") + names[positional.size()], *info);
        }
        const std::string &kind = positional[1];
        const std::string &value = positional[3];
        if (!parseDecimal(positional[2], command.variable))
            return usageError("invalid variable number '" + positional[2] + "'", *info);
        if (kind == "char") {
            command.kind = Command::Kind::Character;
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
    if (positional.size() > expected)
        return usageError("unexpected argument '" + positional[expected] + "'", *info);
    return command;
}

std::string helpText(const std::string &topic)
{
    if (const CommandInfo *info = findCommand(topic))
        return std::string(info->usage) + "\n\n" + info->help + "\n" + commonOptions;

    std::string text = "usage: vestlock COMMAND [ARGUMENTS] [--password-stdin]\n"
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
            "Exit status: 0 on success, 1 when the file could not be created, read or changed, 2 on a usage error;\n"
            "diff gives 0 for the same, 1 for a difference and 2 for trouble; issue 1 when any row failed.\n";
    return text;
}
