/*
 * Exercises parseCommandLine on argument vectors and checks either the Command fields it fills for
 * each action or the UsageError it returns. Each table-driven test runs its cases under
 * SCOPED_TRACE, so a failure names the arguments that caused it. Usage errors are matched by
 * message prefix and by the usage line they carry. Other tests cover where help may stand, how a
 * value is converted by its kind, field names given as captions, and that an unknown option's
 * value never appears in an error.
 */
#include "vestlock_tool/command_line.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using Action = Command::Action;
using Kind = Command::Kind;
using Args = std::vector<std::string>;

// ADD_FAILURE records the usage error without stopping the test. The default-constructed Command
// returned makes that case's later expectations fail too, while the remaining cases still run.
Command parsed(const Args &args)
{
    const ParseResult result = parseCommandLine(args);
    if (const auto *error = std::get_if<UsageError>(&result)) {
        ADD_FAILURE() << "usage error: " << error->message;
        return {};
    }
    return std::get<Command>(result);
}

TEST(CommandLine, ParsesEachCommandWithItsArguments)
{
    struct Case {
        Args args;
        Action action;
        std::string file;
        bool passwordFromStdin;
    };
    // --password-stdin is accepted before or after FILE. "-17" after add is read as a number
    // rather than an option, and "--" lets a dash-led name serve as FILE.
    const Case cases[] = {
        {{"create", "a.lf"}, Action::Create, "a.lf", false},
        {{"show", "a.lf", "--password-stdin"}, Action::Show, "a.lf", true},
        {{"ids", "--password-stdin", "b.lf"}, Action::ListIds, "b.lf", true},
        {{"ids", "b.lf", "add", "-17"}, Action::AddId, "b.lf", false},
        {{"ids", "b.lf", "remove", "+2147483647"}, Action::RemoveId, "b.lf", false},
        {{"show", "-"}, Action::Show, "-", false},
        {{"show", "--", "--odd name"}, Action::Show, "--odd name", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Command command = parsed(c.args);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(command.password.from == SecretSource::From::Stdin, c.passwordFromStdin);
    }
    EXPECT_EQ(parsed({"ids", "b.lf", "add", "-17"}).number, -17);
    // A leading '+' is accepted, and the largest int32_t value parses without overflow.
    EXPECT_EQ(parsed({"ids", "b.lf", "remove", "+2147483647"}).number, INT32_MAX);
}

TEST(CommandLine, CreateTakesTheKdfStrengthInBothSpellings)
{
    struct Case {
        Args args;
        int32_t strength;
    };
    // No --kdf gives VL_KDF_INTERACTIVE. The "=" spelling may stand before FILE.
    const Case cases[] = {
        {{"create", "a.lf"}, VL_KDF_INTERACTIVE},
        {{"create", "a.lf", "--kdf", "min"}, VL_KDF_MIN},
        {{"create", "--kdf=moderate", "a.lf"}, VL_KDF_MODERATE},
        {{"create", "a.lf", "--kdf", "interactive", "--password-stdin"}, VL_KDF_INTERACTIVE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Command command = parsed(c.args);
        EXPECT_EQ(command.action, Action::Create);
        EXPECT_EQ(command.file, "a.lf");
        EXPECT_EQ(command.kdfStrength, c.strength);
    }
    EXPECT_TRUE(parsed({"show", "a.lf", "--json"}).json);
    EXPECT_FALSE(parsed({"show", "a.lf"}).json);
}

TEST(CommandLine, SetConvertsTheValueByKind)
{
    // Non-ASCII text and punctuation come through unchanged.
    const Command text = parsed({"set", "f", "char", "33", "Acme, Inc. / Zürich"});
    EXPECT_EQ(text.action, Action::Set);
    EXPECT_EQ(text.kind, Kind::Character);
    EXPECT_EQ(text.variable, 33);
    EXPECT_EQ(text.text, "Acme, Inc. / Zürich");

    // The text is passed on as given, even empty or dash-led after "--"; lengths are the library's call.
    EXPECT_EQ(parsed({"set", "f", "char", "2", ""}).text, "");
    EXPECT_EQ(parsed({"set", "f", "char", "2", "--", "-x-"}).text, "-x-");
    EXPECT_EQ(parsed({"set", "f", "char", "2", std::string(60, 'a')}).text, std::string(60, 'a'));

    const Command number = parsed({"set", "f", "num", "5", "-2147483648"});
    EXPECT_EQ(number.kind, Kind::Number);
    EXPECT_EQ(number.variable, 5);
    // The smallest int32_t value is accepted as a number.
    EXPECT_EQ(number.number, INT32_MIN);

    struct DateCase {
        std::string value;
        int32_t month, day, year;
    };
    const DateCase dates[] = {{"12/31/2030", 12, 31, 2030},
                              {"14/30/0", 14, 30, 0},
                              {"0/0/0", 0, 0, 0},
                              {"-1/+2/-2147483648", -1, 2, INT32_MIN}};
    for (const auto &d : dates) {
        SCOPED_TRACE(d.value);
        const Command date = parsed({"set", "f", "date", "4", d.value});
        EXPECT_EQ(date.kind, Kind::Date);
        EXPECT_EQ(date.variable, 4);
        EXPECT_EQ(date.date[0], d.month);
        EXPECT_EQ(date.date[1], d.day);
        EXPECT_EQ(date.date[2], d.year);
    }

    // Variable numbers outside a kind's range are left to the library, which names the fault.
    EXPECT_EQ(parsed({"set", "f", "num", "0", "1"}).variable, 0);
    EXPECT_EQ(parsed({"set", "f", "num", "-3", "1"}).variable, -3);
}

TEST(CommandLine, HelpIsFoundWhereverItStands)
{
    struct Case {
        Args args;
        std::string topic;
    };
    // Help is found after the command even when an earlier argument is bad, and it gives that
    // command's topic. Given before any command, it gives the empty topic.
    const Case cases[] = {
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"create", "--help"}, "create"},
        {{"set", "-h"}, "set"},
        {{"set", "f", "date", "x", "--help"}, "set"}, // help wins over the bad argument
        {{"ids", "f", "frob", "--help"}, "ids"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Command command = parsed(c.args);
        EXPECT_EQ(command.action, Action::Help);
        EXPECT_EQ(command.helpTopic, c.topic);
    }
    // After "--" it is an ordinary argument.
    EXPECT_EQ(parsed({"set", "f", "char", "1", "--", "--help"}).text, "--help");

    EXPECT_NE(helpText("").find("usage: vestlock"), std::string::npos);
    for (const std::string topic : {"create", "show", "set", "ids"})
        EXPECT_EQ(helpText(topic).rfind("usage: vestlock " + topic + " FILE", 0), 0u) << topic;
}

TEST(CommandLine, RefusesBadArgumentsWithTheCommandsUsage)
{
    struct Case {
        Args args;
        std::string message;
        std::string usage; // the part of the usage line that names the command
    };
    // Messages are compared by prefix, so detail may follow. The usage line must begin "usage: "
    // and contain the command's part. Options placed before the command are unknown, even ones the
    // command accepts.
    const Case cases[] = {
        {{}, "missing command", "create|show|set|ids"},
        {{"frob", "f"}, "unknown command 'frob'", "create|show|set|ids"},
        {{"--verbose"}, "unknown option '--verbose'", "create|show|set|ids"},
        {{"--password-stdin", "show", "f"}, "unknown option '--password-stdin'", "create|show|set|ids"},
        {{"show"}, "missing FILE", "vestlock show"},
        {{"show", ""}, "empty FILE", "vestlock show"},
        {{"show", "a", "b"}, "unexpected argument 'b'", "vestlock show"},
        {{"show", "a", "--kdf", "min"}, "unknown option '--kdf'", "vestlock show"},
        {{"create", "a", "--json"}, "unknown option '--json'", "vestlock create"},
        {{"create", "a", "--kdf"}, "--kdf needs a value", "vestlock create"},
        {{"create", "a", "--kdf", "huge"}, "unknown KDF strength 'huge'", "vestlock create"},
        {{"create", "a", "--password", "tulipcab"}, "unknown option '--password'", "vestlock create"},
        {{"set", "f"}, "missing KIND", "vestlock set"},
        {{"set", "f", "num"}, "missing N", "vestlock set"},
        {{"set", "f", "num", "3"}, "missing VALUE", "vestlock set"},
        {{"set", "f", "text", "1", "x"}, "unknown kind 'text'", "vestlock set"},
        {{"set", "f", "num", "one", "1"}, "invalid variable number 'one'", "vestlock set"},
        {{"set", "f", "num", "1", "2147483648"}, "invalid number '2147483648'", "vestlock set"},
        {{"set", "f", "num", "1", "-2147483649"}, "invalid number '-2147483649'", "vestlock set"},
        {{"set", "f", "num", "1", "0x10"}, "invalid number '0x10'", "vestlock set"},
        {{"set", "f", "num", "1", " 5"}, "invalid number ' 5'", "vestlock set"},
        {{"set", "f", "num", "1", "5 "}, "invalid number '5 '", "vestlock set"},
        {{"set", "f", "num", "1", "+-5"}, "invalid number '+-5'", "vestlock set"},
        {{"set", "f", "num", "1", "+"}, "invalid number '+'", "vestlock set"},
        {{"set", "f", "char", "1", "-x"}, "unknown option '-x'", "vestlock set"},
        {{"set", "f", "char", "1", "a", "b"}, "unexpected argument 'b'", "vestlock set"},
        {{"set", "f", "date", "1", "12/31"}, "invalid date '12/31'", "vestlock set"},
        {{"set", "f", "date", "1", "12/31/2030/1"}, "invalid date '12/31/2030/1'", "vestlock set"},
        {{"set", "f", "date", "1", "12//2030"}, "invalid date '12//2030'", "vestlock set"},
        {{"set", "f", "date", "1", "12-31-2030"}, "invalid date '12-31-2030'", "vestlock set"},
        {{"set", "f", "date", "1", "14:30:0"}, "invalid date '14:30:0'", "vestlock set"},
        {{"ids", "f", "add"}, "missing ID", "vestlock ids"},
        {{"ids", "f", "add", "$FF"}, "invalid computer ID '$FF'", "vestlock ids"},
        {{"ids", "f", "drop", "1"}, "unknown ids action 'drop'", "vestlock ids"},
        {{"ids", "f", "remove", "1", "2"}, "unexpected argument '2'", "vestlock ids"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = parseCommandLine(c.args);
        const auto *error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
        EXPECT_EQ(error->usage.rfind("usage: ", 0), 0u) << error->usage;
        EXPECT_NE(error->usage.find(c.usage), std::string::npos) << error->usage;
    }
}

TEST(CommandLine, UnknownOptionIsNamedWithoutItsValue)
{
    // The option name is cut at its first '=', so "--pass=tulipcab=x" is reported as '--pass'
    // alone. The value must be absent from both the message and the usage line.
    const Args cases[] = {
        {"--password=tulipcab", "show", "f"},
        {"show", "f", "--password=tulipcab"},
        {"set", "f", "num", "1", "2", "--pass=tulipcab=x"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult result = parseCommandLine(args);
        const auto *error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.find("tulipcab"), std::string::npos) << error->message;
        EXPECT_EQ(error->usage.find("tulipcab"), std::string::npos) << error->usage;
        EXPECT_EQ(error->message.rfind("unknown option '--pass", 0), 0u) << error->message;
    }
}

TEST(CommandLine, IssuingCommandsAndFieldNames)
{
    const Command named = parsed({"set", "f", "num:Product Serial Number", "-7"});
    EXPECT_EQ(named.action, Action::Set);
    EXPECT_EQ(named.kind, Kind::Number);
    EXPECT_EQ(named.variable, 1);
    EXPECT_EQ(named.number, -7);
    const Command time = parsed({"set", "f", "last used time", "13:05:09"});
    EXPECT_EQ(time.kind, Kind::Date);
    EXPECT_EQ(time.variable, 4);
    // A time is stored in the three date slots, hour, minute and second, with leading zeros
    // dropped.
    EXPECT_EQ(std::vector<int32_t>(time.date, time.date + 3), (std::vector<int32_t>{13, 5, 9}));
    EXPECT_EQ(parsed({"set", "f", "char.22", "x"}).variable, 22);

    const Command apply = parsed({"apply", "f", "c.json", "--create", "--kdf=min"});
    EXPECT_EQ(apply.action, Action::Apply);
    EXPECT_EQ(apply.input, "c.json");
    EXPECT_TRUE(apply.createFirst);
    EXPECT_EQ(apply.kdfStrength, VL_KDF_MIN);
    // "-" as the input file becomes an empty input string.
    EXPECT_EQ(parsed({"apply", "f", "-"}).input, "");

    const Command issue = parsed({"issue", "--data", "d.csv", "--out", "o", "--template", "t.json", "--jobs", "3",
                                  "--name-column", "Company Name", "--password-column", "pw", "--dry-run"});
    EXPECT_EQ(issue.action, Action::Issue);
    EXPECT_EQ(issue.dataFile, "d.csv");
    EXPECT_EQ(issue.outFolder, "o");
    EXPECT_EQ(issue.templateFile, "t.json");
    EXPECT_EQ(issue.jobs, 3);
    EXPECT_EQ(issue.nameColumn, "Company Name");
    EXPECT_EQ(issue.passwordColumn, "pw");
    EXPECT_TRUE(issue.dryRun);
    EXPECT_EQ(parsed({"issue", "--data", "d", "--out", "o"}).jobs, 0); // the number of cores

    const Command diff = parsed({"diff", "a", "b", "--json"});
    EXPECT_EQ(diff.action, Action::Diff);
    EXPECT_EQ(diff.otherFile, "b");
    EXPECT_TRUE(diff.json);
    EXPECT_EQ(parsed({"passwd", "f", "--kdf", "moderate"}).kdfStrength, VL_KDF_MODERATE);
    EXPECT_EQ(parsed({"fields"}).action, Action::Fields);

    struct Case {
        Args args;
        std::string message;
    };
    // Each error's usage line must begin with the usage of the command given first, so every
    // command reports its own usage.
    const Case cases[] = {
        {{"set", "f", "Compny Name", "x"}, "unknown field \"Compny Name\"; did you mean \"Company Name\"?"},
        {{"set", "f", "Product Serial Number", "7"}, "the field name \"Product Serial Number\" is ambiguous"},
        {{"set", "f", "Soft Expiration Date", "2/30/2030"}, "date.1 Soft Expiration Date: \"2/30/2030\" is not a date"},
        {{"set", "f", "Company Name"}, "missing VALUE"},
        {{"set", "f", "Company Name", "a", "b"}, "unexpected argument 'b'"},
        {{"apply", "f", "--kdf", "min"}, "--kdf is for a file made with --create"},
        {{"apply", "f", "a.json", "b.json"}, "unexpected argument 'b.json'"},
        {{"issue", "--out", "o"}, "missing --data"},
        {{"issue", "--data", "d"}, "missing --out"},
        {{"issue", "--data", "d", "--out", "o", "--jobs", "0"}, "--jobs takes a number from 1 to 256, not '0'"},
        {{"issue", "--data", "d", "--out", "o", "x"}, "unexpected argument 'x'"},
        {{"issue", "--data", "d", "--out", "o", "--password-column", "pw", "--password-stdin"},
         "--password-stdin and --password-column exclude each other"},
        {{"show", "f", "--dry-run"}, "unknown option '--dry-run'"},
        {{"diff", "a"}, "missing FILE_B"},
        {{"diff", "a", "b", "c"}, "unexpected argument 'c'"},
        {{"fields", "f"}, "unexpected argument 'f'"},
        {{"passwd", "f", "--json"}, "unknown option '--json'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = parseCommandLine(c.args);
        const auto *error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
        EXPECT_EQ(error->usage.rfind("usage: vestlock " + c.args[0], 0), 0u) << error->usage;
    }
}

} // namespace
