// The command line as the parser takes it: what it accepts, what it refuses and with which usage
// line, and the shared option makers each command's options are made of. What an accepted command
// line does with its values is seen where it reaches a file (tool_test.cpp).
#include "vestlock_tool/commands/command_descriptor.h"
#include "vestlock_tool/option_parser.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// Only checks that each line parses to a ToolRun; what the values do is tested where they reach a
// file.
TEST(CommandParser, AcceptsEveryCommandWithItsArgumentsAndOptions)
{
    // Among these: signed IDs and dates, "-" as a file, "--" before values that begin with a dash,
    // an empty text, lengths and variable numbers beyond what the library takes, fields named by
    // display name (in any case) or by "char.22", and a --product of exactly 50 bytes.
    const Args accepted[] = {
        {"create", "a.lf"},
        {"create", "a.lf", "--kdf", "min"},
        {"create", "--kdf=moderate", "a.lf"},
        {"create", "a.lf", "--kdf", "interactive", "--password-stdin"},
        {"show", "a.lf", "--password-stdin"},
        {"show", "a.lf", "--json"},
        {"show", "-"},
        {"show", "--", "--odd name"},
        {"ids", "--password-stdin", "b.lf"},
        {"ids", "b.lf", "add", "-17"},
        {"ids", "b.lf", "remove", "+2147483647"},
        {"ids", "f", "--json"},
        {"set", "f", "char", "33", "Acme, Inc. / Zürich"},
        {"set", "f", "char", "2", ""},
        {"set", "f", "char", "2", "--", "-x-"},
        {"set", "f", "char", "2", std::string(60, 'a')}, // lengths are the library's call
        {"set", "f", "num", "5", "-2147483648"},
        {"set", "f", "date", "4", "-1/+2/-2147483648"},
        {"set", "f", "num", "0", "1"}, // variable numbers out of range are the library's call too
        {"set", "f", "num:Product Serial Number", "-7"},
        {"set", "f", "last used time", "13:05:09"},
        {"set", "f", "char.22", "x"},
        {"apply", "f", "c.json", "--create", "--kdf=min"},
        {"apply", "f", "-"},
        {"apply", "f", "--json"},
        {"issue", "--data", "d.csv", "--out", "o", "--template", "t.json", "--jobs", "3", "--name-column",
         "Company Name", "--password-column", "pw", "--dry-run"},
        {"issue", "--data", "d", "--out", "o", "-q"},
        {"issue", "--data", "d", "--out", "o", "--jobs", "256"},
        {"diff", "a", "b", "--json"},
        {"diff", "a", "b", "--quiet"},
        {"passwd", "f", "--kdf", "moderate"},
        {"passwd", "f", "--password-file=pw.txt"},
        {"key", "create", "k", "--kdf", "min"},
        {"key", "create", "k", "--kdf", "sensitive", "--product", "Quill Writer"},
        {"key", "public", "k", "--c"},
        {"verify", "f", "--public-key", "@k.pub"},
        {"verify", "f", "--public-key", "@k.pub", "--product", std::string(50, 'p')},
        {"show", "f", "--public-key", "@k.pub"},
        {"diff", "a", "b", "--public-key", "@k.pub", "-q"},
        {"set", "f", "num.1", "3", "--sign", "k", "--product", "Quill Writer"},
        {"issue", "--data", "d", "--out", "o", "--sign", "k", "--product=Quill Writer"},
        {"passwd", "f", "--sign", "k", "--product", "Quill"},
        {"fields"},
        {"fields", "--json"},
        {"help"},
        {"help", "issue"},
        {"--version"},
    };
    for (const auto &args : accepted) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult result = parseCommandLine(args);
        // The usage message is reported first, so a failure shows why the parser refused the line.
        if (const auto *error = std::get_if<UsageError>(&result))
            ADD_FAILURE() << "usage error: " << error->message;
        EXPECT_TRUE(std::holds_alternative<ToolRun>(result));
    }
}

// The topic is empty for help on its own and the command's name otherwise. Help is found before
// "--" even after an argument the parser would otherwise refuse.
TEST(CommandParser, HelpIsFoundWhereverItStands)
{
    struct Case {
        Args args;
        std::string topic;
    };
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
        const ParseResult result = parseCommandLine(c.args);
        const auto *help = std::get_if<HelpRequest>(&result);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->topic, c.topic);
    }
    // After "--" it is an ordinary argument.
    EXPECT_TRUE(std::holds_alternative<ToolRun>(parseCommandLine({"set", "f", "char", "1", "--", "--help"})));
}

// The message is checked only as a prefix. The usage must begin with "usage: " and contain the
// command's part; errors before any command get the usage that lists the commands.
TEST(CommandParser, RefusesBadArgumentsWithTheCommandsUsage)
{
    struct Case {
        Args args;
        std::string message;
        std::string usage; // the part of the usage line that names the command
    };
    // A command's options placed before the command are unknown, --password-stdin included. A
    // number is a plain decimal int32 with at most one sign and no spaces or hex. A date has
    // exactly three parts separated by '/', with no spaces and no ':'. add takes "VLC1-" as the
    // start of a computer code and counts its 40 characters, while remove refuses the same text as
    // an ID.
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
        {{"set", "f", "date", "1", "12:31/2030"}, "invalid date '12:31/2030'", "vestlock set"},
        {{"set", "f", "date", "1", "12/ 31/2030"}, "invalid date '12/ 31/2030'", "vestlock set"},
        {{"ids", "f", "add"}, "missing ID", "vestlock ids"},
        {{"ids", "f", "add", "$FF"}, "invalid computer ID '$FF'", "vestlock ids"},
        {{"ids", "f", "add", "VLC1-0A1B2"},
         "\"VLC1-0A1B2\" is not a computer code: it has 5 of the 40 characters",
         "vestlock ids"},
        {{"ids", "f", "remove", "VLC1-0A1B2"}, "invalid computer ID 'VLC1-0A1B2'", "vestlock ids"},
        {{"ids", "f", "drop", "1"}, "unknown ids action 'drop'", "vestlock ids"},
        {{"create", "f", "--kdf", "sensitive"}, "unknown KDF strength 'sensitive'", "vestlock create"},
        {{"set", "f", "num.1", "3", "--product", "Quill"}, "--product is for signing with --sign", "vestlock set"},
        {{"set", "f", "num.1", "3", "--sign", "k", "--product", ""}, "--product needs a value", "vestlock set"},
        {{"set", "f", "num.1", "3", "--sign", "k", "--product", std::string(51, 'p')},
         "--product: a text of 51 bytes; at most 50 fit",
         "vestlock set"},
        {{"verify", "f", "--public-key", "k", "--product", "\xff"},
         "--product: the name is not UTF-8",
         "vestlock verify"},
        {{"key", "public", "k", "--product", "Quill"}, "--product is for key create", "vestlock key"},
        {{"key", "create", "k", "--product", std::string(51, 'p')}, "--product: a text of 51 bytes", "vestlock key"},
        {{"ids", "f", "remove", "1", "2"}, "unexpected argument '2'", "vestlock ids"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult result = parseCommandLine(c.args);
        const auto *error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        // rfind(x, 0) == 0 is a prefix test: it matches only when the message starts with x.
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
        EXPECT_EQ(error->usage.rfind("usage: ", 0), 0u) << error->usage;
        EXPECT_NE(error->usage.find(c.usage), std::string::npos) << error->usage;
    }
}

// A value written with '=' after an unknown option must not appear in the message or the usage;
// the prefix "unknown option '--pass" covers both "--password" and "--pass".
TEST(CommandParser, UnknownOptionIsNamedWithoutItsValue)
{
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

// Refusals by issue and by field name, where the message states the reason. The usage must begin
// with "usage: vestlock " and the command's first word.
TEST(CommandParser, IssuingCommandsAndFieldNamesAreRefusedWithTheirReason)
{
    struct Case {
        Args args;
        std::string message;
    };
    // "Product Serial Number" is ambiguous because it is both char.8 and num.1. --jobs accepts 1
    // to 256. --password-stdin and --password-column cannot be combined.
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
        {{"key", "public", "k", "--kdf", "min"}, "--kdf is for key create"},
        {{"key", "id", "k", "--c"}, "--c is for key public"},
        {{"ids", "f", "--sign", "k"}, "--sign is for add and remove"},
        {{"show", "f", "--sign", "k"}, "unknown option '--sign'"},
        {{"set", "f", "char", "1", "x", "--usage-fields", "none"}, "--usage-fields is for signing with --sign"},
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

// The option makers every command builds its options from, driven as the parser drives them.
TEST(OptionMakers, KdfStrengthsAndTheDefault)
{
    // Without --kdf the strength is interactive, and given stays false, so the command can tell
    // the default from an explicit choice.
    EXPECT_EQ(KdfChoice{}.strength, VL_KDF_INTERACTIVE);
    EXPECT_FALSE(KdfChoice{}.given);
    const Option<KdfChoice> kdf = kdfOption("help");
    const std::pair<std::string, int32_t> cases[] = {
        {"min", VL_KDF_MIN}, {"interactive", VL_KDF_INTERACTIVE}, {"moderate", VL_KDF_MODERATE}};
    for (const auto &[word, strength] : cases) {
        SCOPED_TRACE(word);
        KdfChoice choice;
        // take returns an empty string on success and the message for the user otherwise.
        EXPECT_EQ(kdf.take(choice, word), "");
        EXPECT_EQ(choice.strength, strength);
        EXPECT_TRUE(choice.given);
    }
    KdfChoice choice;
    // A refused word leaves the choice untouched. "sensitive" is refused for a license file.
    EXPECT_EQ(kdf.take(choice, "huge"), "unknown KDF strength 'huge'");
    EXPECT_EQ(kdf.take(choice, "sensitive"), "unknown KDF strength 'sensitive'");
    EXPECT_FALSE(choice.given);

    // An issuer key file also takes the strength no license is opened with at every start.
    const Option<KdfChoice> keyKdf = keyKdfOption("help");
    // The key file's option takes "sensitive" as well as "moderate" and "min".
    for (const auto &[word, strength] : {std::pair<std::string, int32_t>{"sensitive", VL_KDF_SENSITIVE},
                                         {"moderate", VL_KDF_MODERATE},
                                         {"min", VL_KDF_MIN}}) {
        SCOPED_TRACE(word);
        KdfChoice key;
        EXPECT_EQ(keyKdf.take(key, word), "");
        EXPECT_EQ(key.strength, strength);
    }
    // The listed words do not include "min", although take above accepts it.
    EXPECT_EQ(keyKdf.definition.words, (std::vector<std::string>{"interactive", "moderate", "sensitive"}));
}

TEST(OptionMakers, ASecretSourceIsChosenOnceAndKeepsWhatWasGiven)
{
    const std::vector<Option<SecretChoice>> options = passwordOptions();
    // Finds the option by its long name and passes the value on; a name with no option fails the
    // test and gives an empty string.
    const auto take = [&](SecretChoice &choice, const std::string &name, const std::string &value) {
        for (const auto &option : options)
            if (option.definition.name == name)
                return option.take(choice, value);
        ADD_FAILURE() << "no option " << name;
        return std::string();
    };
    // With no option given, the password comes from the terminal.
    EXPECT_EQ(SecretChoice{}.source.from, SecretSource::From::Terminal);

    SecretChoice fd;
    EXPECT_EQ(take(fd, "--password-fd", "3"), "");
    EXPECT_EQ(fd.source.from, SecretSource::From::Fd);
    EXPECT_EQ(fd.source.fd, 3);
    // The option name is kept so that a later conflicting source can be named in the message.
    EXPECT_EQ(fd.option, "--password-fd");
    SecretChoice file;
    EXPECT_EQ(take(file, "--password-file", "pw.txt"), "");
    EXPECT_EQ(file.source.from, SecretSource::From::File);
    EXPECT_EQ(file.source.file, "pw.txt");
    SecretChoice stdinChoice;
    EXPECT_EQ(take(stdinChoice, "--password-stdin", ""), "");
    EXPECT_TRUE(stdinChoice.source.isStdin());
    // The same option twice is the same choice; another is refused.
    EXPECT_EQ(take(stdinChoice, "--password-stdin", ""), "");
    // A different source after one was chosen is refused; the message names the source already
    // chosen first.
    EXPECT_EQ(take(stdinChoice, "--password-fd", "0"), "--password-stdin and --password-fd exclude each other");
}

// A part's option stores into its part of a command's options.
TEST(OptionMakers, AnOptionOfAPartStoresIntoThatPart)
{
    struct Options {
        bool json = false;
        bool quiet = false;
        std::string text;
    };
    // on() adapts an option made for one member so that it stores into that member of the whole
    // Options.
    const std::vector<Option<Options>> options{on(&Options::json, jsonOption("j")),
                                               on(&Options::quiet, quietOption("q")),
                                               on(&Options::text, textOption("--text", "T", "t", Completion::Nothing))};
    Options parsed;
    // A flag such as the quiet option takes an empty value and sets only its own member; json
    // stays false.
    options[1].take(parsed, "");
    options[2].take(parsed, "words");
    EXPECT_FALSE(parsed.json);
    EXPECT_TRUE(parsed.quiet);
    EXPECT_EQ(parsed.text, "words");
    // quietOption also supplies the short form "-q".
    EXPECT_EQ(options[1].definition.shortName, "-q");
}

} // namespace
